/*
 * Stores a display name and options and passes them with the given callback to
 * X11KeyboardTapSession::create(), whose null result on failure reaches the caller unchanged.
 */
#include "platform/x11/X11KeyboardTapSessionFactory.h"

#include "platform/x11/X11KeyboardTapSession.h"

namespace pellix {

X11KeyboardTapSessionFactory::X11KeyboardTapSessionFactory(QByteArray displayName, X11KeyboardTapOptions options)
    : m_displayName(std::move(displayName))
    , m_options(options)
{ }

std::unique_ptr<KeyboardEventTapSession> X11KeyboardTapSessionFactory::createSession(KeyTapCallback callback)
{
    return X11KeyboardTapSession::create(m_displayName, std::move(callback), m_options);
}

} // namespace pellix
