#pragma once

#include "shell/viewmodels/ViewModelBase.h"

#include <QString>

namespace Tarnwell::Desktop::ViewModels {

// The logic of the assistant dock beside a tool's content: its width, remembered
// across runs in the width file and changed by dragging the handle on its left edge,
// and whether the assistant is docked or popped out into a window of its own.
//
// Docked: the width as set, the frame shown. Popped out: width 0, the frame hidden,
// one pop-out window open; the width from before comes back when that window closes.
class AssistantDockViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(double width READ Width NOTIFY widthChanged)
    Q_PROPERTY(bool isPoppedOut READ IsPoppedOut NOTIFY isPoppedOutChanged)

public:
    static constexpr double DefaultWidth = 400;
    static constexpr double MinimumWidth = 300;
    // What a window keeps for the tool's content beside the dock.
    static constexpr double WindowReserve = 360;

    // The dock over the width file of the per-user data folder, 400 wide until the
    // file gives another width.
    explicit AssistantDockViewModel(QObject *parent = nullptr);
    // The same over another width file.
    explicit AssistantDockViewModel(QString widthFile, QObject *parent = nullptr);

    // "assistant-dock.txt" in the per-user data folder, worked out on first use and
    // kept for the rest of the process.
    static QString WidthFile();

    // The stored width: a finite number of at least 300 read from the file, else 400
    // (no file, an unreadable one, or one that holds no such number).
    static double LoadWidth();
    static double LoadWidth(const QString &path);
    // Stores the width rounded to a whole number (halves to the even neighbour). A file
    // that cannot be written is passed over: the width on screen stays as it is.
    static void SaveWidth(double width);
    static void SaveWidth(const QString &path, double width);

    // The widest the dock may be in a window this wide: the window less 360, never
    // below 300; unlimited for a negative width (no window).
    static double MaximumWidth(double windowWidth);

    const QString &WidthFilePath() const noexcept { return m_widthFile; }
    double Width() const noexcept { return m_width; }
    bool IsPoppedOut() const noexcept { return m_poppedOut; }

    // One step of a drag of the handle, deltaX pixels to the right (moving left widens
    // the dock), in a window windowWidth wide (negative: in no window). Ignored while
    // popped out.
    void DragStep(double deltaX, double windowWidth);
    // The end of a drag: the width goes to the file. Ignored while popped out.
    void DragEnd();

    // The pop-out button: true when the view is to open the pop-out window now (the
    // width is kept and the dock takes width 0); false when the window is already out
    // and only needs to come to the front.
    bool PopOut();
    // The pop-out window has closed, however: the kept width comes back. The file is
    // not written (it already holds the width of the last drag).
    void DockBack();

    // The same under the names the view calls.
    Q_INVOKABLE void dragStep(double deltaX, double windowWidth) { DragStep(deltaX, windowWidth); }
    Q_INVOKABLE void dragEnd() { DragEnd(); }
    Q_INVOKABLE bool popOut() { return PopOut(); }
    Q_INVOKABLE void dockBack() { DockBack(); }

signals:
    void widthChanged();
    void isPoppedOutChanged();

private:
    void SetWidth(double width);

    const QString m_widthFile;
    double m_width = DefaultWidth;
    double m_savedWidth = DefaultWidth;
    bool m_poppedOut = false;
};

}
