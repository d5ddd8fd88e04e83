#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Runs `handle` once a modal dialog of type D is the active modal widget. Modal loops keep
// processing timers, so this reaches dialogs that the code under test shows and waits on.
// A watcher whose dialog never comes gives up, so that it cannot answer a later test's.
template <typename D> void whenModal(std::function<void(D*)> handle) {
    constexpr int kPollMs = 5;
    constexpr qint64 kGiveUpMs = 10000;
    auto* timer = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, handle] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (dialog != nullptr || waited->elapsed() > kGiveUpMs) {
            timer->stop();
            timer->deleteLater();
            delete waited;
            if (dialog != nullptr) {
                handle(dialog);
            }
        }
    });
    timer->start();
}

// What a message box showed before the test closed it.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with OK and records it.
inline std::shared_ptr<SeenBox> closeNextBox() {
    auto seen = std::make_shared<SeenBox>();
    whenModal<QMessageBox>([seen](QMessageBox* box) {
        *seen = {true, box->windowTitle(), box->text(), box->icon()};
        box->accept();
    });
    return seen;
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "(missing)";
    }
    return file.readAll();
}
