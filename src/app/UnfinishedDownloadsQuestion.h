#pragma once
// At start: a download that a killed program left half placed (a file
// half written, a folder half merged) is said, one box each, window-modal:
// which file is damaged and where its whole copy is. "完成放置" places it
// again from that copy and says how it went; "以后再说" (Return, Escape)
// leaves everything for the next start.
//
//     UnfinishedDownloadsQuestion::askAll(window);

class QWidget;

namespace UnfinishedDownloadsQuestion {

void askAll(QWidget *window);

} // namespace UnfinishedDownloadsQuestion
