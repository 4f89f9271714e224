#include "CoalescedRefresh.h"

CoalescedRefresh::CoalescedRefresh(QObject *owner, std::function<void()> refresh)
    : QObject(owner), m_refresh(std::move(refresh))
{
}

void CoalescedRefresh::request()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            m_refresh();
        },
        Qt::QueuedConnection);
}
