#pragma once

// Waits until a sheet of the window has slid into its resting place, where a
// click lands on what the user sees.

#include "SheetHost.h"
#include "Window.h"

#include <QtTest>

namespace sheetwait {

inline bool sheetAtRest(platform::Window* window, int timeoutMs = 10000) {
    return QTest::qWaitFor(
        [window] {
            for (auto* host : window ? window->findChildren<platform::SheetHost*>()
                                     : QList<platform::SheetHost*>()) {
                QWidget* sheet = host->topSheet();
                if (sheet && sheet->isVisible() &&
                    sheet->geometry() == host->restingGeometry(sheet)) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

} // namespace sheetwait
