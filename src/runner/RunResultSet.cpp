#include "runner/RunResultSet.h"

#include "runner/RecordText.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace Tarnwell::Fanwick {

// ---------------------------------------------------------------------------------------------
// RunRow: one allocation of a header, each cell's end offset (the top bit marks a null) and
// the cells' UTF-16 text one after the other.

struct RunRow::Block {
    std::atomic<std::uint32_t> references;
    std::uint32_t count;

    static constexpr std::uint32_t NullBit = 0x80000000U;

    std::uint32_t *Ends() noexcept { return reinterpret_cast<std::uint32_t *>(this + 1); }
    const std::uint32_t *Ends() const noexcept { return reinterpret_cast<const std::uint32_t *>(this + 1); }
    char16_t *Characters() noexcept { return reinterpret_cast<char16_t *>(Ends() + count); }
    const char16_t *Characters() const noexcept { return reinterpret_cast<const char16_t *>(Ends() + count); }
    std::uint32_t End(std::size_t index) const noexcept { return Ends()[index] & ~NullBit; }
    std::uint32_t Start(std::size_t index) const noexcept { return index == 0 ? 0 : End(index - 1); }
    bool Null(std::size_t index) const noexcept { return (Ends()[index] & NullBit) != 0; }
    static std::size_t Bytes(std::size_t count, std::size_t characters) noexcept
    {
        return sizeof(Block) + count * sizeof(std::uint32_t) + characters * sizeof(char16_t);
    }
};

RunRow::Block *RunRow::Make(const RunCell *cells, std::size_t count, const RunRow *before)
{
    const std::size_t first = before ? before->size() : 0;
    const std::size_t total = first + count;
    std::size_t characters = before && before->m_block && first > 0 ? before->m_block->End(first - 1) : 0;
    for (std::size_t i = 0; i < count; ++i)
        if (cells[i])
            characters += std::size_t(cells[i]->size());
    if (total > std::numeric_limits<std::uint32_t>::max() || characters >= Block::NullBit)
        throw std::length_error("a row's text is too long");
    if (total == 0)
        return nullptr;
    void *memory = ::operator new(Block::Bytes(total, characters));
    auto *block = ::new (memory) Block{{1}, std::uint32_t(total)};
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < first; ++i) {
        const std::uint32_t start = end;
        end = before->m_block->End(i);
        if (end > start)
            std::memcpy(block->Characters() + start, before->m_block->Characters() + start,
                        (end - start) * sizeof(char16_t));
        block->Ends()[i] = end | (before->m_block->Null(i) ? Block::NullBit : 0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const RunCell &cell = cells[i];
        if (cell && !cell->isEmpty()) {
            std::memcpy(block->Characters() + end, cell->utf16(), std::size_t(cell->size()) * sizeof(char16_t));
            end += std::uint32_t(cell->size());
        }
        block->Ends()[first + i] = end | (cell ? 0 : Block::NullBit);
    }
    return block;
}

RunRow::RunRow(std::initializer_list<RunCell> cells)
    : m_block(Make(cells.begin(), cells.size(), nullptr))
{
}

RunRow::RunRow(const std::vector<RunCell> &cells)
    : m_block(Make(cells.data(), cells.size(), nullptr))
{
}

RunRow::RunRow(const RunRow &other) noexcept
    : m_block(other.m_block)
{
    if (m_block)
        m_block->references.fetch_add(1, std::memory_order_relaxed);
}

RunRow::RunRow(RunRow &&other) noexcept
    : m_block(std::exchange(other.m_block, nullptr))
{
}

RunRow &RunRow::operator=(const RunRow &other) noexcept
{
    RunRow copy(other);
    std::swap(m_block, copy.m_block);
    return *this;
}

RunRow &RunRow::operator=(RunRow &&other) noexcept
{
    RunRow taken(std::move(other));
    std::swap(m_block, taken.m_block);
    return *this;
}

RunRow::~RunRow()
{
    if (m_block && m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        ::operator delete(m_block);
    }
}

std::size_t RunRow::size() const noexcept
{
    return m_block ? m_block->count : 0;
}

RunCell RunRow::operator[](std::size_t index) const
{
    if (m_block->Null(index))
        return std::nullopt;
    const std::uint32_t start = m_block->Start(index);
    const std::uint32_t end = m_block->End(index);
    // A present cell is never a null string, even when empty.
    if (end == start)
        return QStringLiteral("");
    return QString(reinterpret_cast<const QChar *>(m_block->Characters() + start), qsizetype(end - start));
}

RunCell RunRow::at(std::size_t index) const
{
    if (index >= size())
        throw std::out_of_range("no such cell in the row");
    return (*this)[index];
}

QStringView RunRow::Text(std::size_t index) const noexcept
{
    const std::uint32_t start = m_block->Start(index);
    return QStringView(m_block->Characters() + start, qsizetype(m_block->End(index) - start));
}

bool RunRow::IsNull(std::size_t index) const noexcept
{
    return m_block->Null(index);
}

void RunRow::push_back(const RunCell &cell)
{
    RunRow grown;
    grown.m_block = Make(&cell, 1, this);
    std::swap(m_block, grown.m_block);
}

bool operator==(const RunRow &a, const RunRow &b) noexcept
{
    if (a.m_block == b.m_block)
        return true;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a.IsNull(i) != b.IsNull(i) || a.Text(i) != b.Text(i))
            return false;
    return true;
}

std::size_t RunRow::BlockBytes() const noexcept
{
    return m_block ? Block::Bytes(m_block->count, m_block->count ? m_block->End(m_block->count - 1) : 0) : 0;
}

// ---------------------------------------------------------------------------------------------
// RunResultSet

RunResultSet::RunResultSet(SharedList<QString> columns, SharedList<RunRow> rows, std::int32_t totalRows)
    : m_columns(std::move(columns))
    , m_rows(std::move(rows))
    , m_totalRows(totalRows)
{
}

QString RunResultSet::ToString() const
{
    return Detail::RecordText(u"RunResultSet")
        .addList(u"Columns", u"String", m_columns.size())
        .addList(u"Rows", u"Row", m_rows.size())
        .add(u"TotalRows", m_totalRows)
        .add(u"Capped", Capped())
        .text();
}

std::size_t qHash(const RunResultSet &set, std::size_t seed) noexcept
{
    return qHashMulti(seed, set.Columns().identityHash(), set.Rows().identityHash(), set.TotalRows());
}

}
