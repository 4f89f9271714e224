#include "TerminalViewContainer.h"

#include "SessionTerminalRuntime.h"
#include "TerminalAppearance.h"
#include "TerminalSession.h"
#include "TovikProcessTerminalView.h"

#include <QVBoxLayout>

TerminalViewContainer::TerminalViewContainer(TerminalSession *session, double fontSize, const QString &theme,
                                             QWidget *parent)
    : QWidget(parent), m_session(session)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    SessionTerminalRuntime *runtime = session ? session->runtime() : nullptr;
    if (runtime && runtime->view()) {
        m_view = runtime->view();
    } else {
        m_view = new TovikProcessTerminalView(QRect());
        m_ownsView = true;
    }
    layout->addWidget(m_view);
    m_view->show();
    setFocusProxy(m_view);
    setAppearance(fontSize, theme);
    // A change made in one pane shows in every pane at once.
    connect(&TerminalAppearance::Notifier::instance(), &TerminalAppearance::Notifier::changed, this,
            [this] { setAppearance(TerminalAppearance::fontSize(), TerminalAppearance::themeName()); });
}

TerminalViewContainer::~TerminalViewContainer()
{
    // The runtime's view outlives the pane; it only leaves the hierarchy.
    if (m_view && !m_ownsView) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
}

void TerminalViewContainer::setAppearance(double fontSize, const QString &theme)
{
    TerminalAppearance::apply(m_view, theme, fontSize);
}
