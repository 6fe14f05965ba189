#pragma once

namespace Tarnwell::Core::Identity {

// How the program signs in to Entra ID. Any value other than AzureCli counts as Browser.
enum class SignInMode {
    Browser = 0,  // the remembered browser sign-in
    AzureCli = 1, // the Azure command-line tool's own sign-in ("az login")
};

}
