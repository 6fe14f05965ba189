#pragma once

#include "core/SecretText.h"
#include "sql/tds/AccessTokenResources.h"
#include "sql/tds/IntegratedAuthenticator.h"
#include "sql/tds/ValueDecoder.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace Tarnwell::Sql::Tds {

// Everything a session needs to open: where, how to sign in, and the client's limits.
struct SessionSettings
{
    QString dataSource;
    QString database;
    QString applicationName;
    bool trustServerCertificate = false;
    bool integratedSecurity = false;
    // 0 means no limit.
    std::chrono::seconds connectTimeout{15};
    int packetSize = 8000;
    // A SQL login.
    QString userName;
    std::optional<Core::SecretText> password;
    // Entra sign-in.
    AccessTokenCallback accessTokenCallback;
    // Windows integrated sign-in.
    std::shared_ptr<IntegratedAuthenticator> integratedAuthenticator;
    // Extra trusted certificate authorities (PEM), for test servers.
    QString extraCaFile;
    std::uint16_t browserPort = 1434;
    qsizetype maxValueBytes = ValueDecoder::DefaultMaxValueBytes;
};

}
