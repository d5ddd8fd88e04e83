#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "app/form1.h"
#include "app/select_dir_dialog.h"

#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// Runs `handle` once a modal dialog of type D is the active modal widget. Modal loops keep
// processing timers, so this reaches dialogs that the code under test shows and waits on.
// A watcher whose dialog never comes gives up, so that it cannot answer a later test's.
// The application owns the watcher, so one still waiting (or stopped by its SeenBox) when the
// program ends goes with it, together with the handler it holds.
template <typename D> QPointer<QTimer> whenModal(std::function<void(D*)> handle) {
    constexpr int kPollMs = 5;
    constexpr qint64 kGiveUpMs = 10000;
    auto* timer = new QTimer(QCoreApplication::instance());
    QElapsedTimer waited;
    waited.start();
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, handle] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (dialog != nullptr || waited.elapsed() > kGiveUpMs) {
            timer->stop();
            timer->deleteLater();
            if (dialog != nullptr) {
                handle(dialog);
            }
        }
    });
    timer->start();
    return timer;
}

// What a message box showed before the test closed it. The watcher stops when this goes, so
// a box a test did not expect is never taken for a later one.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPointer<QTimer> watcher;

    ~SeenBox() {
        if (watcher) {
            watcher->deleteLater();
        }
    }
};

// Answers the next message box with OK and records it, for as long as the result is kept.
[[nodiscard]] inline std::shared_ptr<SeenBox> closeNextBox() {
    auto seen = std::make_shared<SeenBox>();
    std::weak_ptr<SeenBox> weak = seen;
    seen->watcher = whenModal<QMessageBox>([weak](QMessageBox* box) {
        if (auto alive = weak.lock()) {
            alive->shown = true;
            alive->title = box->windowTitle();
            alive->text = box->text();
            alive->icon = box->icon();
        }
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

// A Genesis-like image (its signature, 68000 NOPs and the header's checksum), bytes swapped.
inline QByteArray swappedGenesis() {
    QByteArray image(0x20000, '\0');
    image.replace(0x100, 16, "SEGA MEGA DRIVE ");
    std::uint16_t sum = 0;
    for (int k = 0x200; k < image.size(); k += 2) {
        image[k] = '\x4E';
        image[k + 1] = '\x71';
        sum = static_cast<std::uint16_t>(sum + 0x4E71);
    }
    image[0x18E] = static_cast<char>(sum >> 8);
    image[0x18F] = static_cast<char>(sum & 0xFF);
    for (int k = 0; k + 1 < image.size(); k += 2) {
        std::swap(image[k], image[k + 1]);
    }
    return image;
}

// A shown main window and a scratch directory, made afresh for every test function.
struct FormFixture {
    std::unique_ptr<QTemporaryDir> temp;
    QDir dir;
    std::unique_ptr<TForm1> form;

    bool start() {
        temp = std::make_unique<QTemporaryDir>();
        dir.setPath(temp->path());
        form = std::make_unique<TForm1>();
        form->show();
        QApplication::setActiveWindow(form.get());
        return temp->isValid() && QTest::qWaitForWindowExposed(form.get());
    }
    void stop() {
        form.reset();
        temp.reset();
    }
};

// Answers the directory chooser with `dir`, or cancels it when `dir` is empty.
inline void answerChooser(const QString& dir) {
    whenModal<TSelectDirDlg>([dir](TSelectDirDlg* dialog) {
        if (dir.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>(TSelectDirDlg::kNameEditName)->setText(dir);
        dialog->accept();
    });
}

// CRC-32 (zip, PNG) in lower-case hex, bit by bit: an oracle of its own for the digits the
// window shows and the DATs the tests write.
inline QString crc32Of(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return QStringLiteral("%1").arg(~crc, 8, 16, QLatin1Char('0'));
}

// A one-entry Logiqx DAT ("Test DAT", game "Test Game") whose rom `romName` is `image`.
inline void writeTestDat(const QString& path, const QString& romName, const QByteArray& image) {
    writeBytes(path, QStringLiteral("<?xml version=\"1.0\"?>\n<datafile><header><name>Test "
                                    "DAT</name></header><game name=\"Test Game\"><rom "
                                    "name=\"%1\" size=\"%2\" crc=\"%3\"/></game>"
                                    "</datafile>\n")
                         .arg(romName.toHtmlEscaped())
                         .arg(image.size())
                         .arg(crc32Of(image))
                         .toUtf8());
}
