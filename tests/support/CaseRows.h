#pragma once

// Qt Test rows over a table of cases whose parts cannot travel in data columns (functions
// that set up a server, results without a meta type): one row per case, named by the case,
// that carries the case's place in the table.

#include <QTest>

#include <cstddef>
#include <vector>

namespace Tarnwell::Testing {

// Call from a test's _data function; each case needs a `name`.
template <typename Case>
void addCaseRows(const std::vector<Case> &cases)
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << int(i);
}

// The case of the row being run.
template <typename Case>
const Case &currentCase(const std::vector<Case> &cases)
{
    QFETCH(int, index);
    return cases.at(std::size_t(index));
}

}
