#include "core/Errors.h"

#include <QStringList>

#include <cxxabi.h>
#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <typeinfo>

namespace Tarnwell::Core {

namespace {
constexpr int MaxFrames = 48;

QString demangle(const char *name)
{
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString text = QString::fromUtf8(status == 0 && plain ? plain : name);
    std::free(plain);
    return text;
}
}

// Raw return addresses only: turning them into names is left until someone asks,
// so making an exception stays cheap.
struct Exception::Frames {
    std::array<void *, MaxFrames> addresses{};
    int count = 0;
};

Exception::Exception(QString message, std::exception_ptr inner)
    : m_message(std::move(message)), m_what(m_message.toUtf8()), m_inner(std::move(inner)),
      m_frames(std::make_unique<Frames>())
{
    m_frames->count = ::backtrace(m_frames->addresses.data(), MaxFrames);
}

Exception::~Exception() = default;

Exception::Exception(const Exception &other)
    : std::exception(other), m_message(other.m_message), m_what(other.m_what), m_inner(other.m_inner),
      m_frames(std::make_unique<Frames>(*other.m_frames))
{
}

Exception &Exception::operator=(const Exception &other)
{
    if (this != &other) {
        m_message = other.m_message;
        m_what = other.m_what;
        m_inner = other.m_inner;
        m_frames = std::make_unique<Frames>(*other.m_frames);
    }
    return *this;
}

QString Exception::typeName() const
{
    return QStringLiteral("Tarnwell::Core::Exception");
}

QString Exception::stackTrace() const
{
    if (m_frames->count <= 1)
        return {};
    char **symbols = ::backtrace_symbols(m_frames->addresses.data(), m_frames->count);
    if (!symbols)
        return {};
    QStringList lines;
    // Frame 0 is this constructor.
    for (int i = 1; i < m_frames->count; ++i)
        lines << QStringLiteral("   at ") + QString::fromLocal8Bit(symbols[i]);
    std::free(symbols);
    return lines.join(QStringLiteral("\r\n"));
}

ArgumentException::ArgumentException(QString message, QString paramName, std::exception_ptr inner)
    : Exception(paramName.isEmpty() ? message : message + QStringLiteral(" (Parameter '") + paramName + QStringLiteral("')"),
                std::move(inner)),
      m_paramName(std::move(paramName))
{
}

QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

QString messageOf(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return messageOf(e);
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

QString typeNameOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->typeName();
    return demangle(typeid(error).name());
}

}
