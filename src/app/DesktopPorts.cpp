/*
 * Carries out the model's desktop requests with Qt widgets and session-bus messages. Alerts and
 * open panels are built on the heap and shown without blocking; the caller's answer runs later,
 * from the dialog's finished signal. The dialogs and the tile ask the shared PortWindow at each
 * call, so a window set late or already destroyed is noticed. Launcher progress is a signal that
 * expects no reply, while revealing an item watches for one and falls back to opening the folder.
 */
#include "app/DesktopPorts.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include "app/QtText.h"
#include "model/ViewText.h"
#include "views/Views.h"

// ---- beep ----

void QtBeep::beep() {
    ++count_;
    QApplication::beep();
}

// ---- tile ----

QtTile::QtTile(std::shared_ptr<PortWindow> window, QString desktopEntry)
    : window_(std::move(window)), appURI_("application://" + desktopEntry) {}

void QtTile::setBadge(const std::optional<std::string>& text) {
    // Kept before the comparison below, so badge() gives the latest text even when nothing is
    // sent.
    badge_ = text;
    // Progress reports come many times a second, most of them with the
    // percentage shown before: the launcher hears only of changes.
    if (sent_ && *sent_ == text) return;
    // The outer optional is empty only before the first send, so a first call without a badge
    // still goes out and hides the bar.
    sent_ = text;
    sendProgress(text);
}

void QtTile::sendProgress(const std::optional<std::string>& text) const {
    double fraction = 0;
    // Drops the last character as the percent sign: "13%" becomes "13", then 0.13. The text must
    // therefore end in one character that is not part of the number. Text that does not parse
    // gives 0.
    if (text) fraction = QString::fromStdString(*text).chopped(text->empty() ? 0 : 1).toDouble() / 100.0;

    QVariantMap properties;
    properties.insert("progress", std::clamp(fraction, 0.0, 1.0));
    properties.insert("progress-visible", text.has_value());
    auto signal = QDBusMessage::createSignal(launcherPath(), "com.canonical.Unity.LauncherEntry", "Update");
    signal << appURI_ << properties;
    QDBusConnection::sessionBus().send(signal);
}

QString QtTile::launcherPath() { return "/com/marvow/Kelvane/launcher"; }

// Asks about the whole application, so a focused alert or open panel counts as active too.
bool QtTile::isActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

// Counts the request even without a window; the alert itself needs one, and Qt shows none for a
// window that is already active.
void QtTile::requestAttention() {
    ++attention_;
    if (auto* window = window_->get()) QApplication::alert(window);
}

// ---- dialogs ----

namespace {

QMessageBox::Icon iconOf(ModelPorts::Alert::Style style) {
    switch (style) {
    case ModelPorts::Alert::Style::informational: return QMessageBox::Information;
    case ModelPorts::Alert::Style::critical: return QMessageBox::Critical;
    case ModelPorts::Alert::Style::warning: break;
    }
    return QMessageBox::Warning;
}

// Shows a dialog on the window as a window-modal sheet, or application-modal
// without a window.
void present(QDialog* dialog, QWidget* window) {
    // The dialog frees itself once closed, so no caller keeps or deletes the pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
}

// The open panel's file list in columns, each as wide as its title and
// the entries shown need (the names take what is left), and the panel as
// wide as that takes, within its screen. Done when the panel shows and
// again when a folder's entries have come in.
void fitColumns(QFileDialog* dialog) {
    dialog->setViewMode(QFileDialog::Detail);
    // Both are inner parts of Qt's own file dialog, found by object name and type. If either is
    // not found, the panel keeps its default widths.
    auto* files = dialog->findChild<QTreeView*>("treeView");
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!files || !model) return;
    // Captures the pointers by value because the copies held by the connection and the timer
    // outlive this call.
    const auto fit = [dialog, files] {
        auto* header = files->header();
        int needed = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            if (column > 0) {
                const int before = header->sectionSize(column);
                files->resizeColumnToContents(column);
                // Columns only grow: one that is 120 wide and now needs 90 goes back to 120, so
                // moving between folders does not make them jump.
                if (header->sectionSize(column) < before) header->resizeSection(column, before);
            }
            needed += header->sectionSize(column);
        }
        // With 700 needed and a viewport of 500, 200 are missing and a panel 640 wide grows to
        // 840; on a screen with 800 free and a frame of 10 it stops at 790. Spare room never
        // narrows the panel.
        const int missing = needed - files->viewport()->width();
        if (missing <= 0 || !dialog->screen()) return;
        const QRect room = dialog->screen()->availableGeometry();
        const int frame = dialog->frameGeometry().width() - dialog->width();
        // With its position named: a resize alone of a framed panel asks the
        // window manager (on X) to move it to the screen's corner.
        const QSize size(std::min(dialog->width() + missing, room.width() - frame), dialog->height());
        dialog->setGeometry(QRect(dialog->geometry().topLeft(), size));
    };
    // On the next turn, and only while the panel is there.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog,
                     [dialog, fit] { QTimer::singleShot(0, dialog, fit); });
    fit();
}

// The extension comes without its dot, which is added here. Characters other than letters go in
// unchanged, so "7z" becomes "*.7[zZ]".
QString caseFreePattern(const std::string& extension) {
    QString pattern = "*.";
    for (const QChar c : QString::fromStdString(extension)) {
        if (c.isLetter())
            pattern += QString("[%1%2]").arg(c.toLower()).arg(c.toUpper());
        else
            pattern += c;
    }
    return pattern;
}

}  // namespace

QString QtDialogs::startFolder(const ModelPorts::OpenPanel& panel) {
    if (panel.startInDownloads) {
        const auto downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // The location may be configured but never created, hence the check that it exists.
        if (!downloads.isEmpty() && QDir(downloads).exists()) return downloads;
    }
    // Never the process's working folder, which a desktop start makes "/".
    return QDir::homePath();
}

// Answers with the pressed button's index in alert.buttons. An empty list shows a single OK
// button, which answers 0.
void QtDialogs::alert(const ModelPorts::Alert& alert, std::function<void(int button)> answer) {
    QWidget* window = window_->get();
    auto* box = new QMessageBox(window);
    box->setIcon(iconOf(alert.style));
    // Comes after setIcon because the later call wins: a symbol replaces the style's icon.
    if (!alert.symbol.empty())
        box->setIconPixmap(QIcon(Views::symbolPath(QString::fromStdString(alert.symbol))).pixmap(48, 48));
    box->setWindowTitle(alert.title.empty() ? qtText(ViewText::shellWords().panelTitle) : QString::fromStdString(alert.title));
    box->setText(QString::fromStdString(alert.messageText));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    box->setTextFormat(Qt::PlainText);

    std::vector<QAbstractButton*> buttons;
    const auto titles = alert.buttons.empty() ? std::vector<std::string>{std::string(ViewText::shellWords().ok)} : alert.buttons;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // The style may place buttons by role, so the order on screen can differ from the titles;
        // the buttons vector keeps the order the answer is counted in.
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.push_back(box->addButton(QString::fromStdString(titles[i]), role));
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    if (buttons.size() > 1) box->setEscapeButton(buttons.back());

    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer] {
        if (!answer) return;
        // With three buttons, the second answers 1, and closing without any answers 2. The list is
        // never empty, so the last index exists.
        const auto clicked = std::find(buttons.begin(), buttons.end(), box->clickedButton());
        // Closed without a button: the last one (Cancel) answers.
        answer(static_cast<int>(clicked == buttons.end() ? buttons.size() - 1 : clicked - buttons.begin()));
    });
    present(box, window);
}

QString QtDialogs::nameFilter(const std::vector<std::string>& extensions) {
    if (extensions.empty()) return {};
    QStringList patterns;
    for (const auto& extension : extensions) patterns << caseFreePattern(extension);
    return qtText(ViewText::shellWords().packFilter) + " (" + patterns.join(' ') + ")";
}

void QtDialogs::open(const ModelPorts::OpenPanel& panel,
                     std::function<void(std::optional<std::filesystem::path>)> answer) {
    QWidget* window = window_->get();
    auto* dialog = new QFileDialog(window);
    // The message label and fitColumns reach into the dialog's own layout and child widgets, which
    // a native dialog would not offer.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Shows only the filter's name, not the bracketed letter patterns.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setWindowTitle(qtText(ViewText::shellWords().panelTitle));
    // Folder mode is for panels that take folders alone; a panel that allows both files and
    // folders gets a file mode.
    if (panel.canChooseDirectories && !panel.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // Read-only also turns off renaming and deleting in the panel, not just making folders.
    dialog->setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
    if (const auto filter = nameFilter(panel.allowedFileTypes); !filter.isEmpty()) dialog->setNameFilter(filter);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt));
    dialog->setDirectory(startFolder(panel));
    if (!panel.message.empty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* message = new QLabel(QString::fromStdString(panel.message), dialog);
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            // Adds a row below the dialog's own ones, spanning all columns.
            grid->addWidget(message, grid->rowCount(), 0, 1, -1);
        }
    }

    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        if (!answer) return;
        const auto files = dialog->selectedFiles();
        // Accepting with nothing selected counts as a cancel.
        if (result != QDialog::Accepted || files.isEmpty()) return answer(std::nullopt);
        // Only the first file is handed on, even when several may be selected.
        answer(std::filesystem::path(files.front().toStdString()));
    });
    present(dialog, window);
    // Runs after present, since it measures the viewport and frame of the panel as shown.
    fitColumns(dialog);
}

// ---- file manager ----

void QtReveal::reveal(const std::filesystem::path& item) {
    const QString path = QString::fromStdString(item.string());
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string()));
    auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    // Does not block the window. A file manager that stays silent for 5000 ms yields an error
    // reply, which leads to the same fallback as a refusal. The watcher has no parent, so its
    // handler must delete it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (QDBusPendingReply<> reply = *watcher; reply.isError()) QDesktopServices::openUrl(folder);
        watcher->deleteLater();
    });
}

// ---- links ----

bool QtLinks::open(const std::string& link) {
    // Two checks in turn: opensLink decides which links are allowed, then strict parsing rejects a
    // malformed one instead of repairing it. True means the link was handed to the desktop, not
    // that a browser opened it.
    if (!ViewText::opensLink(link)) return false;
    const QUrl url(qtText(link), QUrl::StrictMode);
    if (!url.isValid()) return false;
    QDesktopServices::openUrl(url);
    return true;
}
