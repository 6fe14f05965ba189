#pragma once

// An account view model over fake sign-in and photo services and a settings file in a
// temporary folder, made afresh for each test function (SetUpAccount in init,
// TearDownAccount in cleanup).

#include "AccountFakes.h"

#include "shell/account/AccountViewModel.h"
#include "shell/settings/SettingsStore.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// The account's optional texts (user name, initials, tenant) in a test's data table.
using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)

namespace Tarnwell::Testing {

class AccountFixture
{
protected:
    std::optional<QTemporaryDir> m_dir;
    std::optional<Tarnwell::Desktop::Settings::SettingsStore> m_store;
    std::optional<FakeSignInService> m_signIn;
    std::optional<FakePhotoService> m_photos;
    std::optional<Tarnwell::Desktop::ViewModels::AccountViewModel> m_model;

    void SetUpAccount()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_store.emplace(m_dir->filePath(QStringLiteral("desktop.json")));
        m_signIn.emplace();
        m_photos.emplace();
        m_model.emplace(*m_signIn, *m_store, &*m_photos);
    }

    // Opens every gate, so no fake call is left waiting when the fakes go.
    void OpenGates()
    {
        for (const FakePhotoService::Request &request : m_photos->requests)
            request.gate.Open();
        for (const std::optional<Gate> *gate : {&m_signIn->credentialGate, &m_signIn->signInGate, &m_signIn->accountGate})
            if (*gate)
                (*gate)->Open();
        QTest::qWait(20);
    }

    void TearDownAccount()
    {
        m_model.reset();
        m_photos.reset();
        m_signIn.reset();
        m_store.reset();
        m_dir.reset();
    }
};

}
