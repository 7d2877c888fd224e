// SPDX-License-Identifier: GPL-3.0-or-later
#include "shred/ShredWindow.h"

#include "platform/Failures.h"
#include "platform/LibraryModule.h"
#include "ui/Pictures.h"
#include "platform/Scripts.h"
#include "platform/QuitSignals.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "shred/ShredEngine.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>
#include <optional>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <exception>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillon {
namespace {

constexpr int writesBetweenWipeEvents = 2001;
// How many of the items that stayed the message names.
constexpr std::size_t namedInMessage = 5;
// The error a refusal to overwrite data that a name outside the shred still
// reaches gives Shredfunction's callers: the data has links the shred may not touch.
constexpr int reachedFromOutsideError = EMLINK;

// The roots shredded so far in this launch, as given.
std::vector<std::string>& shreddedRoots()
{
    static std::vector<std::string> roots;
    return roots;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

QString displayName(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    label->setGeometry(left, top, 188, 20);
    return label;
}

ShredProgram& program()
{
    static ShredProgram set;
    return set;
}

// A pass count below one can only come from a hand-edited settings file;
// a shred that overwrites nothing would delete the data as it stands.
int passCount()
{
    return program().passCount ? std::max(1, program().passCount()) : 1;
}

void tellWindowOpen(bool open)
{
    if (program().windowOpen)
        program().windowOpen(open);
}

[[noreturn]] void quitNow()
{
    if (program().quitNow)
        program().quitNow();
    Failures::Note(sys::ProcessName(), "an unexpected error ended the launch");
    std::fflush(nullptr);
    ::_exit(1);
}

// The reason a failure gives, in the user's words.
std::string reasonFor(const Status& failure)
{
    switch (failure.error) {
    case EXDEV: return "another file system is mounted here; it was left alone";
    case ENOENT: return "it was removed by another program before it could be shredded";
    case EPERM: return "it is locked";
    case ECANCELED: return "the shred was cut short";
    default: return std::strerror(failure.error);
    }
}

} // namespace

void ShredWindow::SetProgram(ShredProgram set)
{
    program() = std::move(set);
}

ShredWindow::ShredWindow()
{
    setWindowTitle(QStringLiteral("Quillon"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(350, 129);

    Filenametext = makeLabel(this, QStringLiteral("folderitemname"), 142, 26);
    Filenametext->setObjectName(QStringLiteral("Filenametext"));
    Filenametext->hide();
    statustext = makeLabel(this, QStringLiteral("Shredding Files.  Please Wait..."), 142, 44);
    statustext->setObjectName(QStringLiteral("statustext"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(136, 76, 194, 12);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Event_Open();
    show();
}

ShredWindow::~ShredWindow() = default;

void ShredWindow::Event_Open()
{
    setBackdropTransparent();
    tellWindowOpen(true);
}

void ShredWindow::Event_Close()
{
    try {
        bout.Close();
    } catch (...) {
        Failures::NoteException("closing the wipe's filler");
    }
    // The pool goes back before the fillers free their space.
    m_reservedPool.Restore();
    try {
        if (!ShredFolderItem.IsNone()) {
            ShredFolderItem.Delete();
            ShredFolderItem = FolderItem();
        }
        for (auto& full : m_fullFillers)
            (void)full.first.Delete();
    } catch (...) {
        Failures::NoteException("removing the wipe's fillers");
    }
    m_fullFillers.clear();
    m_fillerClaim.reset();
    tellWindowOpen(false);
    m_closed = true;
}

void ShredWindow::closeEvent(QCloseEvent* event)
{
    // The window has no close box; a window manager that closes it anyway
    // must not cut a shred short.
    if (event->spontaneous() && m_busy > 0) {
        event->ignore();
        return;
    }
    Event_Close();
    event->accept();
}

void ShredWindow::paintEvent(QPaintEvent*)
{
    if (m_backdrop.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_backdrop);
}

void ShredWindow::setBackdropTransparent()
{
    if (!m_backdrop.isNull() && m_backdrop.hasAlphaChannel())
        return;
    const QPixmap& picture = Pictures::Quillon128();
    if (picture.isNull())
        return;
    // Transparent means the picture's white pixels are not drawn.
    m_backdrop = picture;
    m_backdrop.setMask(picture.createMaskFromColor(QColor(Qt::white), Qt::MaskInColor));
    update();
}

ShredWindow::BusyScope::BusyScope(ShredWindow* window) : m_window(window) { ++window->m_busy; }

ShredWindow::BusyScope::~BusyScope()
{
    if (m_window)
        --m_window->m_busy;
}

bool ShredWindow::letEventsRun()
{
    QPointer<ShredWindow> alive(this);
    sys::DoEvents();
    return alive && !m_closed;
}

void ShredWindow::rememberDeletion(const FolderItem& item)
{
    const FolderItem parent = item.Parent();
    if (!parent.IsNone())
        m_unflushedFolders.insert(parent.PosixPath());
}

Status ShredWindow::Sync()
{
    // Only this program's own writes are waited for, not every other
    // program's as "sync" would: the blocks of the file being overwritten
    // start on their way to the device (not waited for here), and the folders
    // whose entries changed are flushed. The end of each pass flushes the
    // file itself, waiting for it and the device's write cache, before the
    // stream is closed.
    const Status written = bout.IsOpen() ? bout.WriteOut() : Status::ok();
    // A deletion that does not reach the disk leaves nothing readable: the
    // data was overwritten before it.
    for (const std::string& folder : m_unflushedFolders)
        (void)FlushFolder(folder);
    m_unflushedFolders.clear();
    return written;
}

void ShredWindow::UpdateProgressBar(double done, double total)
{
    if (!(total > 0))
        return;
    const auto value = static_cast<std::int32_t>(std::lround(done / total * 1000.0));
    if (value == LastProgress)
        return;
    // QProgressBar redraws itself at once whenever the new value changes
    // what it shows; drawing it again here would only repeat that.
    ProgressBar1->setValue(value);
    LastProgress = value;
}

StorageInfo ShredWindow::OverwriteStorageOf(const FolderItem& item)
{
    return StorageOf(item.PosixPath());
}

namespace {

// The answer to the storage notice, once the user has given one.
enum class StorageAnswer { NotAsked, GoOn, Stop };
StorageAnswer storageAnswer = StorageAnswer::NotAsked;

} // namespace

bool ShredWindow::StorageNoticeAllows(const FolderItem& item, Overwriting what)
{
    if (storageAnswer != StorageAnswer::NotAsked) {
        if (storageAnswer == StorageAnswer::GoOn)
            return true;
        // The user said stop already; only storage that overwrites in place
        // is still worth the work.
        return OverwriteStorageOf(item).overwriteInPlaceGuaranteed();
    }
    const StorageInfo storage = OverwriteStorageOf(item);
    if (storage.overwriteInPlaceGuaranteed())
        return true;
    const std::string name = Text::OneLine(item.Name());
    const std::string text =
        what == Overwriting::FreeSpace
            ? "Wiping the free space of " + name + " may not reach the old data on it: " + storage.reason +
                  ", so earlier copies of deleted files may survive.  Do you wish to go on?"
            : "Shredding may not reach the old data of " + name + ": " + storage.reason +
                  ", so earlier copies of its contents may survive.  Do you wish to go on?";
    const std::string answer =
        ImplicitWindow<OptionDialog>::get().Ask(text, "caution", "D:C:Stop|Go On", "Quillon Alert", false);
    storageAnswer = answer == "Go On" ? StorageAnswer::GoOn : StorageAnswer::Stop;
    sys::DebugLog(std::string(storageAnswer == StorageAnswer::GoOn ? "went on" : "stopped") +
                    " after the storage notice for " + item.PosixPath() + ": " + storage.reason);
    return storageAnswer == StorageAnswer::GoOn;
}

void ShredWindow::ForgetStorageNotice() { storageAnswer = StorageAnswer::NotAsked; }

std::string ShredWindow::FillerDigits(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const qint64 days = QDate(1904, 1, 1).daysTo(local.date());
    const qint64 msecs = local.time().msecsSinceStartOfDay();
    const qint64 seconds = days * 86400 + msecs / 1000 + (msecs % 1000 != 0 ? 1 : 0);
    return std::to_string(seconds);
}

ShredWindow::ReportScope::ReportScope(ShredWindow* window) : m_window(window) { ++window->m_operations; }

ShredWindow::ReportScope::~ReportScope()
{
    if (!m_window || --m_window->m_operations != 0)
        return;
    // Once per operation, not once per folder: each tidying reads every
    // record of every trash.
    if (std::exchange(m_window->m_tidyDue, false)) {
        try {
            Scripts::QuillonCleanup();
        } catch (...) {
            Failures::NoteException("tidying the trashes");
        }
    }
    m_window->reportUnshredded();
}

ShredWindow::SetScope::SetScope(ShredWindow* window, std::vector<std::string> items)
    : m_window(window), m_set(std::move(items))
{
    m_before = std::exchange(window->m_set, &m_set);
}

ShredWindow::SetScope::~SetScope()
{
    if (m_window)
        m_window->m_set = m_before;
}

std::vector<std::string> ShredWindow::TakeToldPaths() { return std::exchange(m_toldPaths, {}); }

bool ShredWindow::TakenByEarlierShred(const FolderItem& item)
{
    const std::string path = withoutTrailingSlashes(item.PosixPath());
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    return std::any_of(shreddedRoots().begin(), shreddedRoots().end(), [&path](const std::string& root) {
        return path == root || path.compare(0, root.size() + 1, root == "/" ? "/" : root + "/") == 0;
    });
}

bool ShredWindow::removeNameOnly(const FolderItem& item)
{
    const std::string& path = item.PosixPath();
    if (const Status deleted = item.Delete(); !deleted && deleted.error != ENOENT) {
        noteUnshredded(path, "other names still reach its data, and it could not be removed: " +
                                 std::string(std::strerror(deleted.error)));
        return false;
    }
    rememberDeletion(item);
    Failures::Note(path, "data not overwritten: other names outside the shred still reach it; only this name was removed");
    m_notOverwritten.push_back(path);
    return true;
}

void ShredWindow::noteUnshredded(const std::string& path, const std::string& reason)
{
    Failures::Note(path, "not shredded: " + reason);
    m_unshredded.push_back({path, reason});
}

void ShredWindow::reportUnshredded()
{
    // Told here whoever the caller is: these items are gone from where they
    // were, and only this window knows why their data is not.
    if (!m_notOverwritten.empty()) {
        const std::vector<std::string> left = std::exchange(m_notOverwritten, {});
        std::string text = left.size() == 1
                               ? "The data of this item was not overwritten, because other names outside what was "
                                 "shredded still reach it; only its name was removed:"
                               : "The data of these items was not overwritten, because other names outside what was "
                                 "shredded still reach it; only their names were removed:";
        for (std::size_t i = 0; i < left.size() && i < namedInMessage; ++i)
            text += "\n" + Text::OneLine(left[i]);
        if (left.size() > namedInMessage)
            text += "\n(and " + std::to_string(left.size() - namedInMessage) + " more)";
        m_toldPaths.insert(m_toldPaths.end(), left.begin(), left.end());
        try {
            ImplicitWindow<OptionDialog>::get().Ask(text, "caution", "D:OK", "Quillon Alert", true);
        } catch (...) {
            Failures::NoteException("telling whose data was not overwritten");
        }
    }
    if (m_unshredded.empty())
        return;
    if (CallerTellsWhatStayed) {
        m_unshredded.clear();
        return;
    }
    const std::vector<Unshredded> stayed = std::exchange(m_unshredded, {});
    std::string text;
    if (stayed.size() == 1)
        text = "This item could not be shredded and was left where it is:";
    else if (stayed.size() <= namedInMessage)
        text = "These items could not be shredded and were left where they are:";
    else
        text = std::to_string(stayed.size()) + " items could not be shredded and were left where they are. The first " +
               std::to_string(namedInMessage) + " are:";
    for (std::size_t i = 0; i < stayed.size() && i < namedInMessage; ++i)
        text += "\n" + Text::OneLine(stayed[i].path) + " (" + stayed[i].reason + ")";
    try {
        ImplicitWindow<OptionDialog>::get().Ask(text, "caution", "D:OK", "Quillon Alert", true);
    } catch (...) {
        Failures::NoteException("telling what was not shredded");
    }
}

void ShredWindow::showAndResetProgress()
{
    show();
    setBackdropTransparent();
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    repaint();
}

Status ShredWindow::Shredfunction(const FolderItem& item)
{
    const FolderItem parent = item.Parent();
    return shredFile(item, OneFileSystem(parent.IsNone() ? item.PosixPath() : parent.PosixPath()));
}

Status ShredWindow::shredFile(const FolderItem& item, const OneFileSystem& within, bool* reachedFromOutside)
{
    bool refusedAsReached = false;
    Filenametext->setText(displayName(item.Name()));
    Filenametext->show();

    const std::string path = item.PosixPath();
    Status overwritten = Status::ok();
    // A symbolic link (or a device, FIFO or socket) has no data of its own:
    // overwriting "it" would overwrite whatever it leads to.
    if (IsRegularFile(path)) {
        LastStorage = StorageOf(path);
        ShredEngine engine;
        engine.Passes = passCount();
        engine.Progress = [this](double done, double total) { UpdateProgressBar(done, total); };
        engine.PassStarted = [this] { statustext->setText(QStringLiteral("Shredding Data...")); };
        engine.EventPoint = [this, path] {
            if (letEventsRun())
                return true;
            // The window went with the events (the program is quitting); this
            // object may be gone too, so nothing of it is touched again.
            Failures::Note(path, "not shredded: the shred was cut short");
            quitNow();
        };
        // The one place that decides whether a file's data is overwritten.
        engine.MayOverwrite = [this, &refusedAsReached](const std::string& name, const struct stat& file) {
            std::optional<ShredSet> own;
            ShredSet* set = m_set;
            if (!set)
                set = &own.emplace(std::vector<std::string>{name});
            refusedAsReached = set->OtherNamesReach(name, file);
            return refusedAsReached ? Status::failure(reachedFromOutsideError, name) : Status::ok();
        };
        engine.Sync = [this] { return Sync(); };
        engine.PassEnded = [this] { (void)Sync(); };
        const BusyScope busy(this);
        overwritten = engine.Overwrite(path, bout, within);
    } else if (Status inside = within.Admits(path); !inside) {
        overwritten = inside;
    }
    bout.Close();
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    ProgressBar1->repaint();
    if (reachedFromOutside)
        *reachedFromOutside = refusedAsReached && !overwritten;
    return overwritten;
}

bool ShredWindow::shredTree(const FolderItem& item, const OneFileSystem& within)
{
    const std::string& path = item.PosixPath();
    try {
        showAndResetProgress();
        if (Status inside = within.Admits(path); !inside) {
            noteUnshredded(path, reasonFor(inside));
            return false;
        }
        if (item.Directory()) {
            bool emptied = true;
            // Last to first, so that deleting one never renumbers those to come.
            const std::vector<FolderItem> children = item.Children();
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                emptied = shredTree(*child, within) && emptied;
            if (const Status deleted = item.Delete(); !deleted) {
                // A folder that kept an item was told of through that item.
                if (emptied)
                    noteUnshredded(path, reasonFor(deleted));
                return false;
            }
            rememberDeletion(item);
            (void)Sync();
            m_tidyDue = true;
            return true;
        }
        bool reachedFromOutside = false;
        if (const Status overwritten = shredFile(item, within, &reachedFromOutside); !overwritten) {
            if (reachedFromOutside)
                return removeNameOnly(item);
            noteUnshredded(path, reasonFor(overwritten));
            return false;
        }
        // The file system's pool is back before a wipe's filler frees its space.
        if (isWipeFiller(item))
            m_reservedPool.Restore();
        // Removed by someone else after its data was overwritten: gone all the same.
        if (const Status deleted = item.Delete(); !deleted && deleted.error != ENOENT) {
            noteUnshredded(path, reasonFor(deleted));
            return false;
        }
        rememberDeletion(item);
        return true;
    } catch (const std::exception& error) {
        noteUnshredded(path, error.what());
    } catch (...) {
        noteUnshredded(path, "unknown error");
    }
    return false;
}

bool ShredWindow::ShredAnyFolderItem(const FolderItem& item)
{
    const ReportScope report(this);
    std::optional<SetScope> own;
    if (!m_set)
        own.emplace(this, std::vector<std::string>{item.PosixPath()});
    shreddedRoots().push_back(withoutTrailingSlashes(item.PosixPath()));
    const FolderItem parent = item.Parent();
    return shredTree(item, OneFileSystem(parent.IsNone() ? item.PosixPath() : parent.PosixPath()));
}

void ShredWindow::ShredQuillon()
{
    const ReportScope report(this);
    try {
        show();
        setBackdropTransparent();
        repaint();
        // Every trash directory there is, volume by volume: a volume may
        // hold both a shared and a private one. Their items are one shred.
        const std::vector<TrashDirectory> trashes = AllTrashDirectories();
        // Each files/ folder is listed once; one that cannot be read keeps
        // all it holds with their records, and is named with what stayed
        // (the log has it from the listing).
        std::vector<std::vector<FolderItem>> itemsOf;
        std::vector<std::string> contents;
        for (const TrashDirectory& trash : trashes) {
            std::vector<FolderItem>& items = itemsOf.emplace_back();
            if (trash.files.IsNone() || !trash.files.Directory())
                continue;
            std::vector<std::string> names;
            if (const Status listed = ListTrashItems(trash, names); !listed) {
                m_unshredded.push_back({trash.files.PosixPath(), listed.reason()});
                continue;
            }
            for (const std::string& name : names) {
                items.push_back(trash.files.Child(name));
                contents.push_back(items.back().PosixPath());
            }
        }
        const SetScope set(this, std::move(contents));
        for (std::size_t t = 0; t < trashes.size(); ++t) {
            const TrashDirectory& trash = trashes[t];
            const std::vector<FolderItem>& items = itemsOf[t];
            if (items.empty())
                continue;
            const OneFileSystem within(trash.files.PosixPath());
            for (auto item = items.rbegin(); item != items.rend(); ++item) {
                // The item is gone from the trash, so its record goes too:
                // trash listings would otherwise still show it. One that
                // stayed keeps its record, to be listed and restored.
                if (shredTree(*item, within)) {
                    const FolderItem record = TrashRecordOf(trash, *item);
                    if (const Status removed = record.Delete(); !removed && removed.error != ENOENT)
                        Failures::Note(record.PosixPath(),
                                       "the record of a shredded item could not be removed: " + removed.reason());
                }
            }
        }
        (void)Sync();
        hide();
    } catch (...) {
        Failures::NoteException("shredding the trash");
    }
}

bool ShredWindow::isWipeFiller(const FolderItem& item) const
{
    const std::string& path = item.PosixPath();
    if (!ShredFolderItem.IsNone() && ShredFolderItem.PosixPath() == path)
        return true;
    return std::any_of(m_fullFillers.begin(), m_fullFillers.end(),
                       [&path](const auto& full) { return full.first.PosixPath() == path; });
}

Status ShredWindow::startFiller(const FolderItem& volume, std::int64_t& serial)
{
    for (int tries = 0; tries < 1000; ++tries) {
        const FolderItem filler = volume.Child("QL" + std::to_string(serial++));
        auto claim = std::make_unique<FillerClaim>();
        // Without the mark (no extended attributes here) only this run can
        // remove the filler; a later run leaves a file it cannot tell apart.
        const Status created = claim->Create(filler.PosixPath());
        if (created.error == EEXIST)
            continue;
        if (!created && created.error != ENOTSUP)
            return created;
        bout.Close();
        if (!ShredFolderItem.IsNone())
            m_fullFillers.emplace_back(ShredFolderItem, std::move(m_fillerClaim));
        // Known to the window from its creation on, so that closing the
        // window removes it whatever happens next.
        ShredFolderItem = filler;
        m_fillerClaim = std::move(claim);
        if (Status opened = bout.Open(filler.PosixPath()); !opened)
            return opened;
        (void)filler.SetMacCreator("????");
        (void)filler.SetMacType("????");
        return Status::ok();
    }
    return Status::failure(EEXIST, volume.PosixPath());
}

namespace {

std::string sizeText(std::int64_t bytes)
{
    char text[64];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024.0);
    else
        return std::to_string(bytes) + " bytes";
    return std::string(text) + " (" + std::to_string(bytes) + " bytes)";
}

// Why the fill ended short of the free space, in the user's words.
std::string unreachedBecause(int refusal)
{
    switch (refusal) {
    case EDQUOT: return "the disk quota allows no more";
    case EFBIG: return "no file may grow larger there";
    case 0:
    case ENOSPC: return "the file system keeps it from every file written";
    default: return "the disk refused the writes: " + std::string(std::strerror(refusal));
    }
}


// While it lives, a write past a limit on the size of a file fails (EFBIG)
// rather than ending the program.
class SizeLimitSignalIgnored {
public:
    SizeLimitSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_saved);
    }
    ~SizeLimitSignalIgnored() { ::sigaction(SIGXFSZ, &m_saved, nullptr); }
    SizeLimitSignalIgnored(const SizeLimitSignalIgnored&) = delete;
    SizeLimitSignalIgnored& operator=(const SizeLimitSignalIgnored&) = delete;

private:
    struct sigaction m_saved {};
};

} // namespace

void ShredWindow::ShredFreeSpace(const FolderItem& volume)
{
    const ReportScope report(this);
    // From the start of the wipe to its end, TERM, INT and HUP end the
    // program through its ordinary quit, which closes this window and so
    // puts the pool back and removes the fillers.
    const QuitSignals quitSignals([&volume](int) {
        Failures::Note(volume.PosixPath(), "free space not wiped: the wipe was stopped by a signal");
        quitNow();
    });
    const SizeLimitSignalIgnored sizeLimit;
    // However the wipe ends, the pool is as it was when it returns.
    struct PoolBack {
        LoweredReservedPool& pool;
        ~PoolBack() { pool.Restore(); }
    } poolBack{m_reservedPool};
    std::optional<std::int64_t> unreached;   // none: it could not be measured
    int refusal = 0;
    std::int64_t step = ShredEngine::defaultBlockSize;
    try {
        show();
        setBackdropTransparent();
        repaint();
        ProgressBar1->setRange(0, 1000);
        ProgressBar1->setValue(0);

        RemoveLeftoverFillers(volume);
        // Root may write what ext4 keeps from everyone else; its own pool
        // it keeps from root too, unless lowered. Where it cannot be, the
        // space it holds is told as not reached in the end.
        if (::geteuid() == 0)
            (void)m_reservedPool.Lower(volume.PosixPath());
        const std::optional<std::int64_t> fillable = FillableFreeSize(volume);
        if (!fillable) {
            noteUnshredded(volume.PosixPath(), "free space not wiped: the volume could not be read");
            return;
        }
        const std::int64_t freeBytes = *fillable;
        step = ShredEngine::BlockSizeFor(volume.PosixPath());
        const std::string digits = FillerDigits(Clock());
        std::int64_t serial = std::stoll(digits);

        if (const Status started = startFiller(volume, serial); !started) {
            noteUnshredded(volume.PosixPath(), "free space not wiped: " + std::string(std::strerror(started.error)));
            return;
        }

        // The digits, then one block of code 255 (as the single byte 0xFF).
        const std::string blockText = digits + std::string(static_cast<std::size_t>(step), '\xFF');

        const BusyScope busy(this);
        int writes = 0;
        std::int64_t lengthAtRefusal = -1;
        std::int64_t fillerStart = 0;   // the step the current filler begins at
        // Writes given to the kernel at once; one at a time once the volume
        // is nearly full, where a long write is refused as a whole for room
        // the file system holds back for it, and for the overhang of its last
        // text.
        std::int64_t longestRun = writesBetweenWipeEvents;
        int spareFillers = 8;
        const std::int64_t steps = freeBytes > 0 ? (freeBytes + step - 1) / step : 0;
        for (std::int64_t done = 0; done < steps;) {
            const std::int64_t run =
                std::min({steps - done, std::int64_t(writesBetweenWipeEvents - writes), longestRun});
            for (std::int64_t i = 0; i < run; ++i)
                UpdateProgressBar(double((done + i) * step), double(freeBytes));
            // One at a time, each write is one block exactly: the text's
            // overhang would need a block more than the last one left.
            const std::size_t textLength = longestRun == 1 ? static_cast<std::size_t>(step) : blockText.size();
            const Status written = bout.WriteSteps((done - fillerStart) * step, blockText.data(), textLength,
                                                   static_cast<std::size_t>(step), run);
            if (!written) {
                const std::int64_t length = bout.Length();
                // A limit on the size of one file (the file system's own, or
                // this process's): the next filler takes the rest.
                if (written.error == EFBIG && length >= step) {
                    (void)bout.Flush();
                    done = fillerStart + length / step;
                    fillerStart = done;
                    lengthAtRefusal = -1;
                    if (const Status started = startFiller(volume, serial); !started) {
                        refusal = started.error;
                        break;
                    }
                    continue;
                }
                // A full volume refuses the last writes. Writing on past a
                // refusal could leave a hole in the filler (a later write may
                // be taken once the room delayed allocation held back comes
                // free), and its shred, which writes every block, could not
                // fill it. So what was written goes out to the disk and the
                // same writes are tried again, for as long as that makes the
                // filler grow.
                if (written.error == ENOSPC || written.error == EDQUOT) {
                    const bool grew = length > lengthAtRefusal;
                    if (grew || longestRun > 1) {
                        lengthAtRefusal = length;
                        (void)bout.Flush();
                        if (!grew) {
                            // From the filler's end on, one block at a time.
                            longestRun = 1;
                            done = fillerStart + length / step;
                        }
                        continue;
                    }
                    // A file that no longer takes a block may need room for
                    // its own bookkeeping as well; a new one has that in
                    // itself. A few more fillers take what is left.
                    if (length > 0 && spareFillers > 0 && UnheldFreeSize(volume).value_or(0) > 0) {
                        --spareFillers;
                        (void)bout.Flush();
                        // Blocks freed since the journal's last commit are
                        // given to no file before it.
                        (void)CheckpointJournal(ShredFolderItem);
                        done = fillerStart + length / step;
                        fillerStart = done;
                        lengthAtRefusal = -1;
                        if (startFiller(volume, serial))
                            continue;
                    }
                }
                refusal = written.error;
                break;
            }
            done += run;
            writes += static_cast<int>(run);
            if (writes == writesBetweenWipeEvents) {
                writes = 0;
                if (!letEventsRun())
                    return;   // the window was closed and took the fillers with it
            }
        }

        // The fillers must reach the disk before they are shredded and
        // deleted, or the free space would never have been written at all.
        (void)bout.Flush();
        bout.Close();
        // The fillers' own bookkeeping blocks were free space a moment ago;
        // they must hold that bookkeeping in their places, not only in the
        // journal, before the fillers are deleted and free them again.
        (void)CheckpointJournal(ShredFolderItem);
        // What the file system still reports free while the fillers hold
        // all they could take is what the wipe did not reach.
        unreached = UnheldFreeSize(volume);
        ProgressBar1->setRange(0, 0);
        ProgressBar1->setValue(0);
        ProgressBar1->repaint();
        (void)Sync();
    } catch (...) {
        // The fillers stay for the window's closing to remove; the wipe that
        // stopped here is noted and told.
        noteUnshredded(volume.PosixPath(), "free space not wiped: " + Failures::ExceptionReason());
        return;
    }
    if (!unreached) {
        noteUnshredded(volume.PosixPath(), "free space not wiped whole: what it reached could not be measured");
    } else if (*unreached > 0) {
        noteUnshredded(volume.PosixPath(), "free space not wiped whole: " + sizeText(*unreached) +
                                               " of it could not be reached, because " + unreachedBecause(refusal));
    }
    // The fillers hold nothing but their own pattern: one that could not be
    // shredded is still not left to fill the volume.
    std::vector<FolderItem> fillers;
    for (const auto& full : m_fullFillers)
        fillers.push_back(full.first);
    fillers.push_back(ShredFolderItem);
    for (const FolderItem& filler : fillers) {
        if (!ShredAnyFolderItem(filler))
            (void)filler.Delete();
    }
    ShredFolderItem = FolderItem();
    m_fullFillers.clear();
    m_fillerClaim.reset();
}

} // namespace quillon
