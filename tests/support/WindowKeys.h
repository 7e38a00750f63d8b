#pragma once
// Keys for modal windows in ui tests: acts on the next modal window (a form, a message box,
// a file dialog) once it shows, from the nested loop that runs it. Header only: the ui
// test programs link the toolkit, the others do not.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace fktest {

// Calls act(window) once a modal window shows and ready() holds (bounded: after 10 s it
// acts anyway, so a window that never gets ready fails its test instead of hanging it).
inline void WhenModalShows(std::function<void(QWidget*)> act, std::function<bool()> ready = {}) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto* timer = new QTimer(QApplication::instance());
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act, ready, until] {
    QWidget* w = QApplication::activeModalWidget();
    const bool late = std::chrono::steady_clock::now() > until;
    if (!w || (!late && ready && !ready())) return;
    timer->stop();
    timer->deleteLater();
    act(w);
  });
  timer->start();
}

// Presses `key` in the next modal window: where the keyboard focus is, else on the window.
inline void PressInNextModal(int key, std::function<bool()> ready = {}) {
  WhenModalShows(
      [key](QWidget* w) {
        QWidget* f = QApplication::focusWidget();
        QTest::keyClick(f && f->window() == w ? f : w, Qt::Key(key));
      },
      ready);
}

}  // namespace fktest
