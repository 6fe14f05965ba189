#pragma once

// The windows a dialog test opens over: a QML engine, the window host over it and a shown
// main window (at (100, 100) unless told) that the host owns its dialogs to.

#include "shell/views/WindowHost.h"

#include <QQmlEngine>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWindow>

namespace Tarnwell::Testing::App {

template<typename MainWindow = QWindow>
struct HostedMain {
    explicit HostedMain(int width = 900, int height = 700, QPoint at = QPoint(100, 100))
    {
        main.setGeometry(QRect(at, QSize(width, height)));
        main.show();
        host.SetMainWindow(&main);
    }

    QQmlEngine engine;
    Tarnwell::Desktop::Views::WindowHost host{engine};
    MainWindow main;
};

}
