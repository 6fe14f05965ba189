// Reads saved-lists files through ListStore and project files through
// FanwickProject::LoadAsync: for each, one of 10,000 databases and one of about 200 MB, in
// the layout the program itself writes. Each read runs in a fresh child process so its peak
// memory (VmHWM) is its own.
//
//   ListsFileBench [runs [--projects]]       writes the files to a temporary folder and reads each
//   ListsFileBench --read <file>             one lists read in this process (used by the above)
//   ListsFileBench --read-project <file>     one project read in this process

#include "app/lists/ListStore.h"
#include "runner/FanwickProject.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Tarnwell::Fanwick::FanwickProject;
using Tarnwell::Fanwick::Desktop::Lists::ListStore;

long StatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// Text gathered a piece at a time and written out in pieces of about 1 MiB.
struct PieceWriter {
    explicit PieceWriter(const std::string &path) : out(path, std::ios::binary) { text.reserve(1 << 20); }
    void flush()
    {
        out.write(text.data(), std::streamsize(text.size()));
        written += text.size();
        text.clear();
    }
    void flushIfFull()
    {
        if (text.size() > (1 << 20) - 1024)
            flush();
    }
    // All bytes written.
    std::size_t finish()
    {
        flush();
        return written;
    }
    std::ofstream out;
    std::string text;
    std::size_t written = 0;
};

// The file as the program writes it: two-blank indent, CR LF, keys in their fixed order.
std::size_t WriteListsFile(const std::string &path, int lists, int databasesPerList, std::size_t targetBytes)
{
    PieceWriter out(path);
    std::string &text = out.text;
    text += "{\r\n  \"lists\": [";
    char buffer[512];
    for (int list = 0; targetBytes ? out.written + text.size() < targetBytes : list < lists; ++list) {
        text += list == 0 ? "\r\n" : ",\r\n";
        std::snprintf(buffer, sizeof buffer, "    {\r\n      \"name\": \"Customers %05d\",\r\n      \"databases\": [", list);
        text += buffer;
        for (int database = 0; database < databasesPerList; ++database) {
            const bool sqlLogin = database % 3 == 0;
            std::snprintf(buffer, sizeof buffer,
                          "%s        {\r\n"
                          "          \"server\": \"sql-%03d.corp.example.net\",\r\n"
                          "          \"database\": \"Customer_%05d_%04d\",\r\n"
                          "          \"signIn\": \"%s\",\r\n"
                          "          \"trustServerCertificate\": %s%s%s%s\r\n"
                          "        }",
                          database == 0 ? "\r\n" : ",\r\n", database % 97, list, database,
                          sqlLogin ? "SqlLogin" : "Entra", database % 2 ? "true" : "false",
                          sqlLogin ? ",\r\n          \"userName\": \"app_user_" : "",
                          sqlLogin ? std::to_string(database % 50).c_str() : "", sqlLogin ? "\"" : "");
            text += buffer;
            out.flushIfFull();
        }
        std::snprintf(buffer, sizeof buffer,
                      "\r\n      ],\r\n      \"options\": {\r\n        \"stopOnFirstError\": false,\r\n"
                      "        \"transactionPerDatabase\": true,\r\n        \"timeoutSeconds\": 30,\r\n"
                      "        \"atATime\": 8,\r\n        \"maxRows\": 1000\r\n      },\r\n"
                      "      \"script\": \"/home/user/scripts/customers-%05d.sql\"\r\n    }",
                      list);
        text += buffer;
    }
    text += "\r\n  ]\r\n}";
    return out.finish();
}

// A project file as FanwickProject::SaveAsync writes it, with a script beside it; the
// databases are all different, as a project's must be.
std::size_t WriteProjectFile(const std::string &path, int databases, std::size_t targetBytes)
{
    std::ofstream(path.substr(0, path.rfind('/')) + "/customers.sql") << "SELECT 1;\n";
    PieceWriter out(path);
    std::string &text = out.text;
    text += "{\r\n  \"name\": \"Customers\",\r\n  \"databases\": [";
    char buffer[512];
    for (int database = 0; targetBytes ? out.written + text.size() < targetBytes : database < databases; ++database) {
        const bool sqlLogin = database % 3 == 0;
        std::snprintf(buffer, sizeof buffer,
                      "%s    {\r\n"
                      "      \"server\": \"sql-%03d.corp.example.net\",\r\n"
                      "      \"database\": \"Customer_%08d\",\r\n"
                      "      \"signIn\": \"%s\"%s%s%s%s\r\n"
                      "    }",
                      database == 0 ? "\r\n" : ",\r\n", database % 97, database, sqlLogin ? "sql" : "entra",
                      sqlLogin ? ",\r\n      \"user\": \"app_user_" : "",
                      sqlLogin ? std::to_string(database % 50).c_str() : "", sqlLogin ? "\"" : "",
                      database % 2 ? ",\r\n      \"trustServerCertificate\": true" : "");
        text += buffer;
        out.flushIfFull();
    }
    text += "\r\n  ],\r\n  \"script\": \"customers.sql\",\r\n  \"atATime\": 8,\r\n  \"maxRows\": 1000\r\n}\r\n";
    return out.finish();
}

// waitFor needs a result it can make empty first.
QCoro::Task<std::optional<FanwickProject>> LoadProject(QString path)
{
    FanwickProject project = co_await FanwickProject::LoadAsync(std::move(path), {});
    co_return project;
}

int ReadProjectOnce(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const long rssBefore = StatusKb("VmRSS");
    timespec cpuStart{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    const auto start = std::chrono::steady_clock::now();
    const std::optional<FanwickProject> project = QCoro::waitFor(LoadProject(QString::fromLocal8Bit(argv[2])));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timespec cpuEnd{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    const double cpuSeconds = double(cpuEnd.tv_sec - cpuStart.tv_sec) + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
    std::printf("%.6f %.6f %ld %ld %lld %zu\n", seconds, cpuSeconds, rssBefore, StatusKb("VmHWM"), 1LL,
                std::size_t(project->List().Databases().size()));
    return 0;
}

int ReadOnce(const char *path)
{
    const long rssBefore = StatusKb("VmRSS");
    timespec cpuStart{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    const auto start = std::chrono::steady_clock::now();
    const ListStore store{QString::fromLocal8Bit(path)};
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timespec cpuEnd{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    const double cpuSeconds = double(cpuEnd.tv_sec - cpuStart.tv_sec) + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
    std::size_t databases = 0;
    for (const auto &list : store.Lists())
        databases += list.Databases().size();
    std::printf("%.6f %.6f %ld %ld %lld %zu\n", seconds, cpuSeconds, rssBefore, StatusKb("VmHWM"), static_cast<long long>(store.Lists().size()),
                databases);
    return 0;
}

struct Reading
{
    double seconds = 0;
    double cpuSeconds = 0;
    long rssBeforeKb = 0;
    long hwmKb = 0;
    long long lists = 0;
    std::size_t databases = 0;
};

bool ReadInChild(const char *mode, const std::string &path, Reading &reading)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // Another build's reader may be compared on the same files.
        const char *reader = std::getenv("LISTS_BENCH_READER");
        execl(reader ? reader : "/proc/self/exe", "ListsFileBench", mode, path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    if (std::sscanf(output.c_str(), "%lf %lf %ld %ld %lld %zu", &reading.seconds, &reading.cpuSeconds,
                    &reading.rssBeforeKb, &reading.hwmKb, &reading.lists, &reading.databases)
        == 6)
        return true;
    // An older reader reports no processor time.
    reading.cpuSeconds = 0;
    return std::sscanf(output.c_str(), "%lf %ld %ld %lld %zu", &reading.seconds, &reading.rssBeforeKb, &reading.hwmKb,
                       &reading.lists, &reading.databases)
        == 5;
}

void Report(const char *name, const char *mode, const std::string &path, std::size_t bytes, int runs)
{
    std::vector<Reading> readings;
    for (int run = 0; run < runs; ++run) {
        Reading reading;
        if (!ReadInChild(mode, path, reading)) {
            std::printf("%s: the read failed\n", name);
            return;
        }
        readings.push_back(reading);
    }
    std::sort(readings.begin(), readings.end(), [](const Reading &a, const Reading &b) { return a.seconds < b.seconds; });
    const Reading &median = readings[readings.size() / 2];
    const double megabytes = double(bytes) / 1e6;
    const double peakOverFile = double(median.hwmKb - median.rssBeforeKb) * 1024.0 / double(bytes);
    std::printf("%-18s %8.1f MB  %6lld lists %8zu dbs  read %9.2f ms (min %.2f, max %.2f, %d runs)  %7.1f MB/s  CPU %9.2f ms (%.1f MB/s)"
                "  peak RSS %7.1f MB (%.1f MB before read; +%.2fx file)\n",
                name, megabytes, median.lists, median.databases, median.seconds * 1e3, readings.front().seconds * 1e3,
                readings.back().seconds * 1e3, runs, megabytes / median.seconds, median.cpuSeconds * 1e3,
                megabytes / median.cpuSeconds, double(median.hwmKb) / 1024.0,
                double(median.rssBeforeKb) / 1024.0, peakOverFile);
    std::fflush(stdout);
}

}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0)
        return ReadOnce(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--read-project") == 0)
        return ReadProjectOnce(argc, argv);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "No temporary folder\n");
        return 1;
    }
    // "--projects" after the runs leaves the lists files out.
    if (argc < 3 || std::strcmp(argv[2], "--projects") != 0) {
        const std::string small =
            (folder.path() + QStringLiteral("/small-") + QLatin1StringView(ListStore::FileName)).toStdString();
        const std::string large =
            (folder.path() + QStringLiteral("/large-") + QLatin1StringView(ListStore::FileName)).toStdString();
        const std::size_t smallBytes = WriteListsFile(small, 10, 1000, 0);
        const std::size_t largeBytes = WriteListsFile(large, 0, 1000, 200'000'000);
        Report("10,000 databases", "--read", small, smallBytes, runs);
        Report("~200 MB", "--read", large, largeBytes, std::max(1, runs / 2));
        QFile::remove(QString::fromStdString(large));
    }

    const std::string smallProject = (folder.path() + QStringLiteral("/small.fanwick.json")).toStdString();
    const std::string largeProject = (folder.path() + QStringLiteral("/large.fanwick.json")).toStdString();
    const std::size_t smallProjectBytes = WriteProjectFile(smallProject, 10'000, 0);
    const std::size_t largeProjectBytes = WriteProjectFile(largeProject, 0, 200'000'000);
    Report("project 10,000 dbs", "--read-project", smallProject, smallProjectBytes, runs);
    Report("project ~200 MB", "--read-project", largeProject, largeProjectBytes, std::max(1, runs / 2));
    return 0;
}
