// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/session/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace {

// Takes and releases one lock against suspend and idle, asynchronously over D-Bus. A hold asks the
// portal if its name is owned on the session bus, else logind; a portal error also falls through
// to logind. Three things steer it: whether the lock is wanted, whether an answer is pending, and
// which handle, descriptor or request path, is stored. A release can overtake the answer, so each
// successful reply is stored first and dropped at once if no longer wanted.
constexpr const char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr const char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr const char kPortalInhibit[] = "org.freedesktop.portal.Inhibit";
constexpr const char kPortalRequest[] = "org.freedesktop.portal.Request";
constexpr uint kPortalSuspendAndIdle = 4 | 8;

constexpr const char kLogind[] = "org.freedesktop.login1";
constexpr const char kLogindPath[] = "/org/freedesktop/login1";
constexpr const char kLogindManager[] = "org.freedesktop.login1.Manager";

bool PortalRuns()
{
    // Blocks for the bus daemon's answer. A failed query yields false, and so does a portal that
    // could be started but isn't running yet.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr &&
           bus.interface()->isServiceRegistered(kPortal).value();
}

}   // namespace

class CSleepInhibitor::CImpl {
public:
    ~CImpl()
    {
        m_bWanted = false;
        Drop();
    }

    void Hold(const char* reason)
    {
        m_bWanted = true;
        m_reason = QString::fromUtf8(reason);
        // Hold, Release, Hold before the answer arrives sends one request: the wish is true again
        // by then, so the lock is kept. A new reason doesn't reach a request already sent.
        if (m_bAsked || Held())
            return;
        m_bAsked = true;
        if (PortalRuns())
            AskPortal();
        else
            AskLogind();
    }

    void Release()
    {
        m_bWanted = false;
        Drop();
    }

private:
    bool Held() const { return m_logindLock.isValid() || !m_portalRequest.isEmpty(); }

    void AskPortal()
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPortal, kPortalPath, kPortalInhibit, "Inhibit");
        call << QString() << kPortalSuspendAndIdle << QVariantMap{{"reason", m_reason}};
        Await(QDBusConnection::sessionBus().asyncCall(call), [this](QDBusPendingCallWatcher& w) {
            const QDBusPendingReply<QDBusObjectPath> reply = w;
            if (reply.isError()) {
                // m_bAsked stays true across the fallback, so a Hold in between can't start a
                // second request.
                AskLogind();   // a portal without an inhibiting backend
                return;
            }
            m_bAsked = false;
            m_portalRequest = reply.value().path();
            if (!m_bWanted)
                Drop();
        });
    }

    void AskLogind()
    {
        const QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            // Cleared so that a later Hold can try again.
            m_bAsked = false;
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager, "Inhibit");
        call << QStringLiteral("sleep:idle") << QStringLiteral("Tapvox") << m_reason
             << QStringLiteral("block");
        Await(bus.asyncCall(call), [this](QDBusPendingCallWatcher& w) {
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = w;
            m_bAsked = false;
            if (reply.isError())
                return;
            m_logindLock = reply.value();
            if (!m_bWanted)
                Drop();
        });
    }

    template <typename Handler>
    void Await(const QDBusPendingCall& call, Handler handler)
    {
        auto* watcher = new QDBusPendingCallWatcher(call, &m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                         [handler](QDBusPendingCallWatcher* w) {
                             // Deferred because the watcher is still emitting its signal and the
                             // handler reads the reply through it.
                             w->deleteLater();
                             handler(*w);
                         });
    }

    // Lets go of a lock held; one still on its way is let go of when it arrives.
    void Drop()
    {
        // Gives up this copy of the descriptor; logind ends the inhibition when the last copy
        // closes.
        m_logindLock = QDBusUnixFileDescriptor();
        if (!m_portalRequest.isEmpty()) {
            // Sent without waiting for a reply, so releasing doesn't stall the UI thread.
            QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(kPortal, m_portalRequest, kPortalRequest, "Close"),
                QDBus::NoBlock);
            m_portalRequest.clear();
        }
    }

    bool m_bWanted = false;
    bool m_bAsked = false;   // an answer is on its way
    QString m_reason;
    QDBusUnixFileDescriptor m_logindLock;   // the lock while open
    QString m_portalRequest;                // the portal's handle of the lock
    // Declared last, so destroyed first: the watchers go before the members their handlers write
    // to.
    QObject m_context;                      // owns the calls on their way
};

CSleepInhibitor::CSleepInhibitor() : m_pImpl(std::make_unique<CImpl>()) {}

// Defined here, where CImpl is complete, as unique_ptr needs to delete it.
CSleepInhibitor::~CSleepInhibitor() = default;

void CSleepInhibitor::Hold(const char* reason) { m_pImpl->Hold(reason); }

void CSleepInhibitor::Release() { m_pImpl->Release(); }
