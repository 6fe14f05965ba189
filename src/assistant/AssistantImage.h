#pragma once

#include <QString>

namespace Tarnwell::Assistant {

// One picture attached to a question.
struct AssistantImage
{
    QString MediaType; // "image/png", "image/jpeg", "image/gif" or "image/webp"
    QString Data;      // the picture's bytes in standard base64

    friend bool operator==(const AssistantImage &, const AssistantImage &) = default;
};

}
