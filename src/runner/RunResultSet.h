#pragma once

#include "runner/SharedList.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

namespace Tarnwell::Fanwick {

// One cell as text; absent for a database null.
using RunCell = std::optional<QString>;

// One kept row of a result set: its cells' texts in one block of memory, shared between
// copies. A run keeps millions of cells, and a text of its own per cell (a heap block, its
// header and a 32-byte slot) costs twice what the characters do. Reads like a vector of
// RunCell; a cell read by index or iteration is a copy, Text() is not.
class RunRow
{
public:
    RunRow() noexcept = default;
    RunRow(std::initializer_list<RunCell> cells);
    explicit RunRow(const std::vector<RunCell> &cells);
    RunRow(const RunRow &other) noexcept;
    RunRow(RunRow &&other) noexcept;
    RunRow &operator=(const RunRow &other) noexcept;
    RunRow &operator=(RunRow &&other) noexcept;
    ~RunRow();

    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    RunCell operator[](std::size_t index) const;
    RunCell at(std::size_t index) const;
    // A cell's text without a copy; empty for a null. Valid while this row or a copy lives.
    QStringView Text(std::size_t index) const noexcept;
    bool IsNull(std::size_t index) const noexcept;

    // Building a row cell by cell copies the cells before; a whole row at once does not.
    void push_back(const RunCell &cell);
    void emplace_back(const RunCell &cell) { push_back(cell); }
    void reserve(std::size_t) noexcept {}

    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = RunCell;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RunCell;

        const_iterator() noexcept = default;
        const_iterator(const RunRow *row, std::size_t index) noexcept : m_row(row), m_index(index) {}
        RunCell operator*() const { return (*m_row)[m_index]; }
        const_iterator &operator++() noexcept { ++m_index; return *this; }
        const_iterator operator++(int) noexcept { const_iterator was = *this; ++m_index; return was; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) noexcept { return a.m_index == b.m_index; }

    private:
        const RunRow *m_row = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = RunCell;

    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size()); }

    friend bool operator==(const RunRow &a, const RunRow &b) noexcept;

    // Heap bytes this row's block takes (shared between copies).
    std::size_t BlockBytes() const noexcept;

private:
    struct Block;
    static Block *Make(const RunCell *cells, std::size_t count, const RunRow *before);

    Block *m_block = nullptr;
};

// One result set, as text.
class RunResultSet
{
public:
    RunResultSet(SharedList<QString> columns, SharedList<RunRow> rows, std::int32_t totalRows);

    // The column names, in order.
    const SharedList<QString> &Columns() const noexcept { return m_columns; }
    // The kept rows, at most the run's MaxRows.
    const SharedList<RunRow> &Rows() const noexcept { return m_rows; }
    // How many rows the server returned for the set.
    std::int32_t TotalRows() const noexcept { return m_totalRows; }
    // Fewer rows were kept than returned. Takes no part in equality.
    bool Capped() const noexcept { return static_cast<std::int64_t>(m_rows.size()) < m_totalRows; }

    // The lists compare by instance, not element by element.
    friend bool operator==(const RunResultSet &, const RunResultSet &) = default;

    QString ToString() const;

private:
    SharedList<QString> m_columns;
    SharedList<RunRow> m_rows;
    std::int32_t m_totalRows;
};

std::size_t qHash(const RunResultSet &set, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::RunResultSet>
{
    std::size_t operator()(const Tarnwell::Fanwick::RunResultSet &set) const noexcept
    {
        return Tarnwell::Fanwick::qHash(set);
    }
};
