#pragma once

#include "core/SecretText.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <functional>
#include <stop_token>
#include <string_view>

namespace Tarnwell::Sql::Tds {

// Asked for an Entra access token during login: the server's SPN (the resource, such as
// "https://database.windows.net/"), its STS URL (the authority) and a stop token that fires
// when the open is cancelled or times out.
using AccessTokenCallback =
    std::function<QCoro::Task<Core::SecretText>(const QString &spn, const QString &stsUrl, std::stop_token token)>;

// The only resources an access token is asked for: the Azure SQL Database audiences of the
// public and sovereign clouds. A server that names any other resource gets no token, so a
// rogue server cannot make the client fetch a token for some other service.
inline constexpr std::array<std::string_view, 4> AllowedAccessTokenResources{
    "https://database.windows.net/",
    "https://database.chinacloudapi.cn/",
    "https://database.usgovcloudapi.net/",
    "https://database.cloudapi.de/",
};

// Compares without trailing "/" and without regard to letter case.
bool isAllowedAccessTokenResource(const QString &spn);

}
