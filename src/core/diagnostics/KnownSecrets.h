#pragma once

#include "core/SecretText.h"

#include <QString>

#include <memory>

namespace Tarnwell::Core::Diagnostics {

// Masks the exact values of secrets the program holds, wherever they stand in a text:
// patterns find a password after "Password=", but not one that a server echoes in a
// sentence of its own (a password typed into the user box, a code in an error
// description). The component that holds a secret masks it in what it logs, throws or
// shows; while it holds it, it also keeps it here, so that the log and the crash files
// mask it in texts that never passed through that component.
class KnownSecrets
{
public:
    KnownSecrets() = delete;

    // The text with every occurrence of the secret replaced by "***": as it is, and as a
    // JSON string or a URL would escape it. An empty secret changes nothing.
    static QString Mask(QString text, const SecretText &secret);

    // The text with every secret kept at this moment masked. Costs one check while none
    // is kept.
    static QString MaskKept(QString text);

    // A secret kept for as long as the hold lives (moved with it).
    class Hold
    {
    public:
        Hold() = default;
        ~Hold();
        Hold(Hold &&other) noexcept = default;
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

        // What is kept; opaque outside the registry.
        struct Entry;

    private:
        friend class KnownSecrets;
        explicit Hold(std::shared_ptr<Entry> entry);
        void release() noexcept;
        std::shared_ptr<Entry> m_entry;
    };

    // Keeps a copy of the secret until the hold goes; an empty secret is not kept.
    [[nodiscard]] static Hold Keep(const SecretText &secret);
};

}
