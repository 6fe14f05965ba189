// Reads every row of one query through FreeTDS's db-lib and prints what it took:
//   tds-dblib-peer SERVER USER PASSWORD QUERY
// SERVER names an entry of the freetds.conf that FREETDSCONF points at (host, port, TDS
// version, encryption). Connecting and logging in are not timed; the query is, from
// sending it to the last row. Each column's data and length are read for every row, which
// is what a db-lib program gets without asking for conversions. Output, one line:
//   rows=N columns=C seconds=S cpu=S
#include <sybdb.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int onError(DBPROCESS *, int severity, int, int, char *text, char *system)
{
    std::fprintf(stderr, "db-lib error (severity %d): %s%s%s\n", severity, text ? text : "", system ? " / " : "",
                 system ? system : "");
    return INT_CANCEL;
}

int onMessage(DBPROCESS *, DBINT number, int, int severity, char *text, char *, char *, int)
{
    if (severity > 10)
        std::fprintf(stderr, "server error %d: %s\n", int(number), text ? text : "");
    return 0;
}

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: tds-dblib-peer SERVER USER PASSWORD QUERY\n");
        return 2;
    }
    if (dbinit() == FAIL)
        return 1;
    dberrhandle(onError);
    dbmsghandle(onMessage);
    LOGINREC *login = dblogin();
    DBSETLUSER(login, argv[2]);
    DBSETLPWD(login, argv[3]);
    DBSETLAPP(login, "tds-dblib-peer");
    DBSETLVERSION(login, DBVERSION_74);
    DBPROCESS *process = dbopen(login, argv[1]);
    if (!process) {
        std::fprintf(stderr, "could not log in to %s\n", argv[1]);
        return 1;
    }

    const double wall = seconds(CLOCK_MONOTONIC);
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
    long long rows = 0;
    int columns = 0;
    unsigned long long check = 0;
    dbcmd(process, argv[4]);
    if (dbsqlexec(process) == FAIL)
        return 1;
    RETCODE result;
    while ((result = dbresults(process)) != NO_MORE_RESULTS) {
        if (result == FAIL)
            return 1;
        columns = dbnumcols(process);
        RETCODE row;
        while ((row = dbnextrow(process)) != NO_MORE_ROWS) {
            if (row == FAIL)
                return 1;
            ++rows;
            for (int c = 1; c <= columns; ++c) {
                const BYTE *data = dbdata(process, c);
                const DBINT length = dbdatlen(process, c);
                check += data && length > 0 ? data[0] + unsigned(length) : 0;
            }
        }
    }
    const double took = seconds(CLOCK_MONOTONIC) - wall;
    const double used = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    std::printf("rows=%lld columns=%d seconds=%.6f cpu=%.6f check=%llu\n", rows, columns, took, used, check);
    dbclose(process);
    dbexit();
    return 0;
}
