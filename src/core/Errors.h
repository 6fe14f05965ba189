#pragma once

#include <QString>

#include <exception>
#include <memory>

namespace Tarnwell::Core {

// The base of the program's own error kinds. Each carries a user-readable message,
// an optional inner exception (the cause) and the call stack where it was made.
class Exception : public std::exception
{
public:
    explicit Exception(QString message, std::exception_ptr inner = nullptr);
    ~Exception() override;
    Exception(const Exception &other);
    Exception &operator=(const Exception &other);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }
    std::exception_ptr inner() const noexcept { return m_inner; }

    // Full type name with namespace, such as "Tarnwell::Core::IOException".
    virtual QString typeName() const;
    // The frames captured at construction, one per line; empty when none could be read.
    QString stackTrace() const;

private:
    QString m_message;
    QByteArray m_what;
    std::exception_ptr m_inner;
    struct Frames;
    std::unique_ptr<Frames> m_frames;
};

#define TARNWELL_EXCEPTION_TYPE(Name, Base, FullName)                                      \
    class Name : public Base                                                               \
    {                                                                                      \
    public:                                                                                \
        using Base::Base;                                                                  \
        QString typeName() const override { return QStringLiteral(FullName); }             \
    };

// A bad argument; names the parameter.
class ArgumentException : public Exception
{
public:
    ArgumentException(QString message, QString paramName, std::exception_ptr inner = nullptr);
    const QString &paramName() const noexcept { return m_paramName; }
    QString typeName() const override { return QStringLiteral("Tarnwell::Core::ArgumentException"); }

private:
    QString m_paramName;
};

TARNWELL_EXCEPTION_TYPE(InvalidOperationException, Exception, "Tarnwell::Core::InvalidOperationException")
TARNWELL_EXCEPTION_TYPE(IOException, Exception, "Tarnwell::Core::IOException")
TARNWELL_EXCEPTION_TYPE(FileNotFoundException, IOException, "Tarnwell::Core::FileNotFoundException")
TARNWELL_EXCEPTION_TYPE(AccessDeniedException, Exception, "Tarnwell::Core::AccessDeniedException")
TARNWELL_EXCEPTION_TYPE(OperationCanceledException, Exception, "Tarnwell::Core::OperationCanceledException")
TARNWELL_EXCEPTION_TYPE(TimeoutException, Exception, "Tarnwell::Core::TimeoutException")

// The message of any exception: the program's own kinds give their message, standard
// ones their what() text.
QString messageOf(const std::exception &error);
QString messageOf(std::exception_ptr error);
// The full type name of any exception, as far as it can be told.
QString typeNameOf(const std::exception &error);

}
