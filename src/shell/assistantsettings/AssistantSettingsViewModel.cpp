#include "shell/assistantsettings/AssistantSettingsViewModel.h"

#include "assistant/AssistantException.h"
#include "assistant/AssistantModel.h"
#include "assistant/AssistantReply.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettings.h"
#include "shell/application/DesktopApplication.h"
#include "shell/errors/ErrorText.h"
#include "shell/tasks/DetachedTask.h"

#include <QList>
#include <QPointer>

#include <iterator>
#include <typeinfo>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

using Assistant::AssistantException;
using Assistant::AssistantModel;
using Assistant::AssistantProvider;
using Assistant::AssistantReply;
using Assistant::AssistantSecrets;
using Assistant::AssistantSettings;

namespace {

// The providers in the provider box's order.
constexpr AssistantProvider Providers[] = {AssistantProvider::Anthropic, AssistantProvider::OpenAI};
constexpr int ProviderCount = int(std::size(Providers));

std::optional<QString> Absent(const QString &trimmed)
{
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

AssistantProvider ProviderAt(int index)
{
    return index >= 0 && index < ProviderCount ? Providers[index] : AssistantProvider::Anthropic;
}

int IndexOf(AssistantProvider provider)
{
    for (int index = 0; index < ProviderCount; ++index)
        if (Providers[index] == provider)
            return index;
    return 0;
}

QStringList ProviderNameList()
{
    QStringList names;
    for (const AssistantProvider provider : Providers)
        names.append(AssistantSettings::NameOf(provider));
    return names;
}

}

AssistantSettingsViewModel::AssistantSettingsViewModel(const Assistant::AssistantService &service, QObject *parent)
    : ViewModelBase(parent), m_service(service), m_providerNames(ProviderNameList())
{
    const std::optional<AssistantSettings> saved = m_service.Store().Load();
    m_model = saved ? saved->Model : AnthropicDefaultModel.toString();
    m_endpoint = saved ? saved->Endpoint.value_or(QString()) : QString();
    // From 0, so that the provider change applies to what was read: an OpenAI model that
    // is still Anthropic's default is no OpenAI model.
    SetProviderIndex(saved ? IndexOf(saved->Provider) : 0);
    RefreshKey();
}

AssistantSettingsViewModel::~AssistantSettingsViewModel() = default;

QString AssistantSettingsViewModel::NameOf(AssistantProvider provider)
{
    return AssistantSettings::NameOf(provider);
}

QString AssistantSettingsViewModel::DefaultModelOf(AssistantProvider provider)
{
    return provider == AssistantProvider::Anthropic ? AnthropicDefaultModel.toString() : QString();
}

AssistantProvider AssistantSettingsViewModel::Provider() const
{
    return ProviderAt(m_providerIndex);
}

QString AssistantSettingsViewModel::File() const
{
    return m_service.Store().Path();
}

void AssistantSettingsViewModel::SetProviderIndex(int index)
{
    if (m_providerIndex == index)
        return;
    const int oldIndex = m_providerIndex;
    m_providerIndex = index;
    OnProviderIndexChanged(oldIndex, index);
    emit providerIndexChanged();
}

void AssistantSettingsViewModel::OnProviderIndexChanged(int oldIndex, int newIndex)
{
    Q_UNUSED(newIndex);
    const QString oldDefault = oldIndex >= 0 && oldIndex < ProviderCount ? DefaultModelOf(Providers[oldIndex]) : QString();
    // An untouched default follows the provider; a model the user chose stays.
    if (m_model.trimmed() == oldDefault)
        SetModel(DefaultModelOf(Provider()));
    SetModels({});
    SetModelsNote(QString());
    // The key box, the endpoint, the error and the test line stay as they are: a typed
    // key is saved for whichever provider is chosen when Save is pressed.
    RefreshKey();
}

void AssistantSettingsViewModel::RefreshKey()
{
    SetHasKey(m_service.Secrets().Has(Provider()));
    const QString name = NameOf(Provider());
    SetKeyNote(m_hasKey ? QStringLiteral("A ") + name +
                              QStringLiteral(" key is saved in the system's secure store. Leave this empty to keep it.")
                        : QStringLiteral("Your ") + name +
                              QStringLiteral(" key. It goes only to the system's secure store, and only ever to ") +
                              name + u'.');
}

void AssistantSettingsViewModel::SetModels(QStringList models)
{
    SetProperty(m_models, std::move(models), &AssistantSettingsViewModel::modelsChanged);
}

void AssistantSettingsViewModel::SetModelsNote(const QString &note)
{
    SetProperty(m_modelsNote, note, &AssistantSettingsViewModel::modelsNoteChanged);
}

void AssistantSettingsViewModel::SetKey(Core::SecretText key)
{
    SetProperty(m_key, std::move(key), &AssistantSettingsViewModel::keyChanged);
}

bool AssistantSettingsViewModel::HasKeyText() const
{
    return !m_key.isEmpty();
}

std::optional<QString> AssistantSettingsViewModel::TypedKey() const
{
    if (m_key.isEmpty())
        return std::nullopt;
    return Absent(m_key.revealQString().trimmed());
}

void AssistantSettingsViewModel::SetKeyNote(const QString &note)
{
    SetProperty(m_keyNote, note, &AssistantSettingsViewModel::keyNoteChanged);
}

void AssistantSettingsViewModel::SetHasKey(bool hasKey)
{
    SetProperty(m_hasKey, hasKey, &AssistantSettingsViewModel::hasKeyChanged);
}

void AssistantSettingsViewModel::SetModel(const QString &model)
{
    SetProperty(m_model, model, &AssistantSettingsViewModel::modelChanged);
}

void AssistantSettingsViewModel::SetEndpoint(const QString &endpoint)
{
    SetProperty(m_endpoint, endpoint, &AssistantSettingsViewModel::endpointChanged);
}

void AssistantSettingsViewModel::SetTestResult(std::optional<QString> result)
{
    SetProperty(m_testResult, std::move(result), &AssistantSettingsViewModel::testResultChanged);
}

void AssistantSettingsViewModel::SetError(std::optional<QString> error)
{
    SetProperty(m_error, std::move(error), &AssistantSettingsViewModel::errorChanged);
}

void AssistantSettingsViewModel::SetIsBusy(bool busy)
{
    SetProperty(m_isBusy, busy, &AssistantSettingsViewModel::isBusyChanged);
}

QString AssistantSettingsViewModel::ErrorTextOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AssistantException &error) {
        if (typeid(error) == typeid(AssistantException))
            return error.message();
    } catch (...) {
    }
    return Errors::ErrorText::Short(failure);
}

QCoro::Task<void> AssistantSettingsViewModel::ListModelsAsync()
{
    const QPointer<AssistantSettingsViewModel> self(this);
    const Assistant::AssistantService &service = m_service;
    SetError(std::nullopt);
    SetIsBusy(true);

    const AssistantProvider provider = Provider();
    std::exception_ptr failure;
    QList<AssistantModel> models;
    try {
        models = co_await service.ModelsAsync(provider, Absent(m_endpoint.trimmed()), TypedKey());
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog closed meanwhile: nobody sees the outcome.
    if (!self)
        co_return;

    if (failure) {
        SetError(ErrorTextOf(failure));
    } else {
        QStringList ids;
        for (const AssistantModel &model : std::as_const(models))
            ids.append(model.Id);
        const QString note = ids.isEmpty()
                                 ? NameOf(provider) + QStringLiteral(" listed no models for this key.")
                                 : QString::number(ids.size()) + QStringLiteral(" models, newest first.");
        const bool pickNewest = m_model.trimmed().isEmpty() && !ids.isEmpty();
        const QString newest = pickNewest ? ids.first() : QString();
        SetModels(std::move(ids));
        if (pickNewest)
            SetModel(newest);
        SetModelsNote(note);
    }
    SetIsBusy(false);
}

bool AssistantSettingsViewModel::SaveCore()
{
    SetError(std::nullopt);
    try {
        AssistantSettings wanted;
        wanted.Provider = Provider();
        wanted.Endpoint = Absent(m_endpoint.trimmed());
        wanted.Model = m_model;
        const AssistantSettings checked = wanted.Checked();

        const std::optional<QString> key = TypedKey();
        if (!key && !m_hasKey) {
            SetError(QStringLiteral("Give your ") + NameOf(checked.Provider) + QStringLiteral(" key."));
            return false;
        }
        m_service.Store().Save(checked);
        // An empty box keeps the key already saved for the provider.
        if (!key)
            return true;
        m_service.Secrets().Set(checked.Provider, *key);
        SetKey(Core::SecretText());
        RefreshKey();
        return true;
    } catch (...) {
        SetError(ErrorTextOf(std::current_exception()));
        return false;
    }
}

void AssistantSettingsViewModel::Save()
{
    if (SaveCore())
        emit saved();
}

QCoro::Task<void> AssistantSettingsViewModel::TestAsync()
{
    const QPointer<AssistantSettingsViewModel> self(this);
    const Assistant::AssistantService &service = m_service;
    SetTestResult(std::nullopt);
    if (!SaveCore())
        co_return;
    SetIsBusy(true);

    std::exception_ptr failure;
    AssistantReply reply;
    try {
        reply = co_await service.TestAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure)
        SetError(ErrorTextOf(failure));
    else
        SetTestResult(reply.Model + QStringLiteral(" answered. The settings and the key work."));
    SetIsBusy(false);
}

void AssistantSettingsViewModel::ForgetKey()
{
    // Whether there was a key, or the store could not be reached, makes no difference
    // to what the dialog shows next: the note is read from the store again.
    try {
        m_service.Secrets().Store().Remove(AssistantSecrets::Key(Provider()));
    } catch (const std::exception &) {
    }
    SetKey(Core::SecretText());
    RefreshKey();
}

void AssistantSettingsViewModel::setKey(const QString &text)
{
    SetKey(Core::SecretText::fromQString(text));
}

void AssistantSettingsViewModel::listModelsCommand()
{
    if (m_listing)
        return;
    m_listing = true;
    Tasks::DetachedTask::Start(RunListModels());
}

QCoro::Task<void> AssistantSettingsViewModel::RunListModels()
{
    const QPointer<AssistantSettingsViewModel> self(this);
    try {
        co_await ListModelsAsync();
    } catch (...) {
        if (self)
            m_listing = false;
        throw;
    }
    if (self)
        m_listing = false;
}

void AssistantSettingsViewModel::saveCommand()
{
    try {
        Save();
    } catch (...) {
        Application::DesktopApplication::RaiseScreenError(std::current_exception());
    }
}

void AssistantSettingsViewModel::testCommand()
{
    if (m_testing)
        return;
    m_testing = true;
    Tasks::DetachedTask::Start(RunTest());
}

QCoro::Task<void> AssistantSettingsViewModel::RunTest()
{
    const QPointer<AssistantSettingsViewModel> self(this);
    try {
        co_await TestAsync();
    } catch (...) {
        if (self)
            m_testing = false;
        throw;
    }
    if (self)
        m_testing = false;
}

void AssistantSettingsViewModel::forgetKeyCommand()
{
    try {
        ForgetKey();
    } catch (...) {
        Application::DesktopApplication::RaiseScreenError(std::current_exception());
    }
}

}
