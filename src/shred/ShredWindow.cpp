#include "shred/ShredWindow.h"

#include "app/App.h"
#include "app/LibraryModule.h"
#include "app/Pictures.h"
#include "app/Scripts.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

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
#include <cerrno>
#include <cmath>
#include <vector>

namespace quillon {
namespace {

constexpr int defaultBlockSize = 1024;
constexpr int writesBetweenShredEvents = 101;
constexpr int writesBetweenWipeEvents = 2001;

// Thrown when pending events closed the window in the middle of a pass.
struct WindowClosed {};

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

// A pass count below one can only come from a hand-edited settings file;
// a shred that overwrites nothing would delete the data as it stands.
int passCount()
{
    const App* app = App::instance();
    return app ? std::max(1, app->ShredPassCount) : 1;
}

// Writes past the end of a file only pad it to a whole block; there is no old
// data there, so a full volume refusing them is no reason to stop.
bool isRefusedPadding(const Status& failure, std::int64_t offset, std::int64_t originalLength)
{
    return offset >= originalLength && (failure.error == ENOSPC || failure.error == EDQUOT);
}

} // namespace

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
    if (App* app = App::instance())
        app->ShredWindowFlag = true;
}

void ShredWindow::Event_Close()
{
    try {
        bout.Close();
    } catch (...) {
    }
    try {
        if (!ShredFolderItem.IsNone()) {
            ShredFolderItem.Delete();
            ShredFolderItem = FolderItem();
        }
    } catch (...) {
    }
    if (App* app = App::instance())
        app->ShredWindowFlag = false;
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

void ShredWindow::Sync()
{
    // Only this program's own writes are waited for, not every other
    // program's as "sync" would: the blocks of the file being overwritten
    // are written to the device, and the folders whose entries changed are
    // flushed. The end of each pass flushes the file itself, the device's
    // write cache included, before the stream is closed.
    if (bout.IsOpen())
        (void)bout.WriteOut();
    for (const std::string& folder : m_unflushedFolders)
        (void)FlushFolder(folder);
    m_unflushedFolders.clear();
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

std::string ShredWindow::FillerDigits(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const qint64 days = QDate(1904, 1, 1).daysTo(local.date());
    const qint64 msecs = local.time().msecsSinceStartOfDay();
    const qint64 seconds = days * 86400 + msecs / 1000 + (msecs % 1000 != 0 ? 1 : 0);
    return std::to_string(seconds);
}

void ShredWindow::Shredfunction(const FolderItem& item)
{
    Filenametext->setText(displayName(item.Name()));
    Filenametext->show();

    const std::string& path = item.PosixPath();
    // A symbolic link (or a device, FIFO or socket) has no data of its own:
    // overwriting "it" would overwrite whatever it leads to.
    if (IsRegularFile(path))
        overwritePasses(item);
    bout.Close();
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    ProgressBar1->repaint();
}

void ShredWindow::overwritePasses(const FolderItem& item)
{
    const std::string& path = item.PosixPath();
    LastStorage = StorageOf(path);

    const std::uint32_t reported = Blocksize(item);
    const std::int64_t blockSize = reported == 0 ? defaultBlockSize : reported;
    std::vector<unsigned char> block(static_cast<std::size_t>(blockSize));
    const int passes = passCount();

    const BusyScope busy(this);
    int writes = 0;
    std::int64_t originalLength = -1;
    for (int pass = 0; pass < passes; ++pass) {
        std::fill(block.begin(), block.end(), static_cast<unsigned char>(255 - pass));
        bout.Open(path).throwIfFailed();
        std::int64_t length = bout.Length();
        if (originalLength < 0)
            originalLength = length;
        if (length < blockSize)
            length = blockSize;
        statustext->setText(QStringLiteral("Shredding Data..."));

        for (std::int64_t position = 0; position < length;) {
            // The blocks up to the next event point go to the kernel in one
            // call, each one the same memory block at its own position.
            const std::int64_t blocksLeft = (length - position + blockSize - 1) / blockSize;
            const std::int64_t run = std::min<std::int64_t>(blocksLeft, writesBetweenShredEvents - writes);
            for (std::int64_t i = 0; i < run; ++i)
                UpdateProgressBar(double(position + i * blockSize) + double(length) * pass, double(length) * passes);
            const Status written = bout.WriteSteps(position, block.data(), block.size(), block.size(), run);
            if (!written) {
                if (isRefusedPadding(written, position, originalLength))
                    break;
                written.throwIfFailed();
            }
            position += run * blockSize;
            writes += static_cast<int>(run);
            if (writes == writesBetweenShredEvents) {
                if (!letEventsRun())
                    throw WindowClosed{};
                Sync();
                writes = 0;
            }
        }
        // Flushed before closing: once closed, only a flush of the whole
        // file system could still reach this file's data. The next pass
        // must not merely replace this one in the page cache.
        (void)bout.Flush();
        bout.Close().throwIfFailed();
        LibraryModule::UpdateFindersFolderitem(item);
        Sync();
    }
}

void ShredWindow::ShredAnyFolderItem(const FolderItem& item)
{
    try {
        show();
        setBackdropTransparent();
        ProgressBar1->setRange(0, 1000);
        ProgressBar1->setValue(0);
        repaint();

        if (!item.Exists())
            Status::failure(ENOENT, item.PosixPath()).throwIfFailed();
        if (item.Directory()) {
            // Last to first, so that deleting one never renumbers those to come.
            const std::vector<FolderItem> children = item.Children();
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                ShredAnyFolderItem(*child);
            item.Delete().throwIfFailed();
            rememberDeletion(item);
            Sync();
            Scripts::QuillonCleanup();
        } else {
            Shredfunction(item);
            item.Delete().throwIfFailed();
            rememberDeletion(item);
        }
    } catch (...) {
        App::QuitNow(0);
    }
}

void ShredWindow::ShredQuillon()
{
    try {
        show();
        setBackdropTransparent();
        repaint();
        // Every trash directory there is, volume by volume: a volume may
        // hold both a shared and a private one.
        for (const TrashDirectory& trash : AllTrashDirectories()) {
            const FolderItem& files = trash.files;
            if (files.IsNone() || !files.Exists() || !files.Directory())
                continue;
            const std::vector<FolderItem> items = files.Children();
            for (auto item = items.rbegin(); item != items.rend(); ++item) {
                ShredAnyFolderItem(*item);
                // The item is gone from the trash, so its record goes too:
                // trash listings would otherwise still show it.
                if (!trash.info.IsNone())
                    (void)trash.info.Child(item->Name() + ".trashinfo").Delete();
            }
        }
        Sync();
        hide();
    } catch (...) {
    }
}

void ShredWindow::ShredFreeSpace(const FolderItem& volume)
{
    FolderItem filler;
    try {
        show();
        setBackdropTransparent();
        repaint();
        ProgressBar1->setRange(0, 1000);
        ProgressBar1->setValue(0);

        const std::int64_t freeBytes = VolumeFreeSize(volume);
        if (freeBytes < 0)
            return;
        const std::uint32_t reported = Blocksize(volume);
        const std::int64_t step = reported == 0 ? defaultBlockSize : reported;
        const std::string digits = FillerDigits(Clock());

        filler = volume.Child("QL" + digits);
        if (!bout.Create(filler.PosixPath()))
            return;
        // Known to the window from its creation on, so that closing the
        // window removes it whatever happens next.
        ShredFolderItem = filler;
        (void)filler.SetMacCreator("????");
        (void)filler.SetMacType("????");

        // The digits, then one block of code 255 (as the single byte 0xFF).
        const std::string blockText = digits + std::string(static_cast<std::size_t>(step), '\xFF');

        const BusyScope busy(this);
        int writes = 0;
        const std::int64_t steps = freeBytes > 0 ? (freeBytes + step - 1) / step : 0;
        for (std::int64_t done = 0; done < steps;) {
            const std::int64_t run = std::min<std::int64_t>(steps - done, writesBetweenWipeEvents - writes);
            for (std::int64_t i = 0; i < run; ++i)
                UpdateProgressBar(double((done + i) * step), double(freeBytes));
            // A full volume refuses the last writes; the loop is bounded by
            // the free space measured at the start, not by their results.
            (void)bout.WriteSteps(done * step, blockText.data(), blockText.size(), static_cast<std::size_t>(step),
                                  run);
            done += run;
            writes += static_cast<int>(run);
            if (writes == writesBetweenWipeEvents) {
                writes = 0;
                if (!letEventsRun())
                    return;   // the window was closed and took the filler with it
            }
        }

        // The filler must reach the disk before it is shredded and deleted,
        // or the free space would never have been written at all.
        (void)bout.Flush();
        bout.Close();
        ProgressBar1->setRange(0, 0);
        ProgressBar1->setValue(0);
        ProgressBar1->repaint();
        LibraryModule::UpdateFindersFolderitem(filler);
        Sync();
    } catch (...) {
        return;
    }
    ShredAnyFolderItem(filler);
    ShredFolderItem = FolderItem();
}

} // namespace quillon
