#include "runner/FanwickProjectCase.h"

#include <QChar>

namespace Tarnwell::Fanwick::Detail {

QString UpperCaseKey(QStringView text)
{
    QString upper;
    upper.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t point = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const char32_t mapped = QChar::toUpper(point);
        if (QChar::requiresSurrogates(mapped)) {
            upper += QChar(QChar::highSurrogate(mapped));
            upper += QChar(QChar::lowSurrogate(mapped));
        } else {
            upper += QChar(char16_t(mapped));
        }
    }
    return upper;
}

bool EqualsIgnoringCase(QStringView a, QStringView b)
{
    return UpperCaseKey(a) == UpperCaseKey(b);
}

bool EndsWithIgnoringCase(QStringView text, QStringView suffix)
{
    return text.size() >= suffix.size() && EqualsIgnoringCase(text.right(suffix.size()), suffix);
}

}
