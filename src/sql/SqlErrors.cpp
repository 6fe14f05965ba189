#include "sql/SqlErrors.h"

#include "core/Errors.h"
#include "sql/tds/SqlException.h"

#include <QString>

namespace Tarnwell::Sql {

namespace {

bool SpeaksOfCertificate(const QString &message)
{
    return message.contains(QStringLiteral("certificate"), Qt::CaseInsensitive);
}

}

bool SqlErrors::IsCertificateProblem(std::exception_ptr error)
{
    // The chain is short, but a cycle of inner exceptions must not loop for ever.
    for (int depth = 0; error && depth < 64; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const Tds::TlsException &) {
            return true;
        } catch (const Core::Exception &exception) {
            if (SpeaksOfCertificate(exception.message()))
                return true;
            error = exception.inner();
            continue;
        } catch (const std::nested_exception &nested) {
            if (const auto *standard = dynamic_cast<const std::exception *>(&nested);
                standard && SpeaksOfCertificate(QString::fromUtf8(standard->what())))
                return true;
            error = nested.nested_ptr();
            continue;
        } catch (const std::exception &exception) {
            return SpeaksOfCertificate(QString::fromUtf8(exception.what()));
        } catch (...) {
            return false;
        }
    }
    return false;
}

bool SqlErrors::IsCertificateProblem(const std::exception &error)
{
    if (dynamic_cast<const Tds::TlsException *>(&error))
        return true;
    if (const auto *own = dynamic_cast<const Core::Exception *>(&error))
        return SpeaksOfCertificate(own->message()) || IsCertificateProblem(own->inner());
    if (SpeaksOfCertificate(QString::fromUtf8(error.what())))
        return true;
    if (const auto *nested = dynamic_cast<const std::nested_exception *>(&error))
        return IsCertificateProblem(nested->nested_ptr());
    return false;
}

}
