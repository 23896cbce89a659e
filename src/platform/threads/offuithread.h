#pragma once

#include <QEventLoop>

#include <functional>

// Runs work on a thread of its own and returns once it is done, while this
// thread's event loop goes on with the given flags (by default the window
// keeps painting and clicks wait). Rethrows what work threw.
void runOffUiThread(const std::function<void()> &work,
                    QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents);
