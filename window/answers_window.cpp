/*
 * Runs a CollectorService on a folder of survey pages and shows the respondents' address, a QR
 * code and a table of pages with counts, open switches and required questions. Start builds the
 * options from the stored port and a data path, starts the service, then starts a 250 ms timer. At
 * each tick, OnRefresh rereads the pages only after new commits or 20 quiet ticks. ShowPages
 * rebuilds rows only when the page list changes; otherwise it updates cells with signals blocked,
 * so its own edits never reach SetOpen or SetRequired. Failures gather, each once, in a red box.
 * Excel saves run one at a time on a thread, and OnStop, also run on close, cancels it.
 */
#include "window/answers_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "collector/http/serve_options.h"
#include "collector/results/page_results.h"
#include "collector/survey/question_numbers.h"
#include "window/qr_code.h"

namespace pollwick {
namespace {

// The next ports tried when the stored one is taken.
constexpr unsigned kSparePorts = 20;
// How often the counts are looked at, and how many looks without a commit
// of this process before the store is read anyway (another process may
// share it).
constexpr int kRefreshMs = 250;
// With kRefreshMs at 250, a process that commits nothing itself still rereads the store every 20 ×
// 250 = 5000 ms.
constexpr int kQuietTicks = 20;
// Both the label's minimum size and the side of the generated QR image.
constexpr int kQrPixels = 180;
constexpr char kRequiredHint[] =
    "The questions a response must answer, by number, such as 1, 3. "
    "Double-click to change.";

// The table's column order; kColumns is the count used to create the table, and the header labels
// are given in this order.
enum Column {
  kPage,
  kResponses,
  kLastResponse,
  kOpen,
  kRequired,
  kActions,
  kColumns
};

// A page that never got a response has an empty time and shows a dash; otherwise the ISO UTC text
// is shown in local time.
QString LocalTime(const std::string& iso_utc) {
  if (iso_utc.empty()) return QStringLiteral("\u2014");
  const QDateTime time =
      QDateTime::fromString(QString::fromStdString(iso_utc), Qt::ISODate);
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Table items are enabled and selectable but not editable; AddPageRow adds ItemIsEditable to the
// required cell alone.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(alignment | Qt::AlignVCenter);
  return item;
}

}  // namespace

// With nothing stored, the shell's desktop folder is the default.
QString StoredOutputFolder(Settings& settings, Shell& shell) {
  return settings.Read(QLatin1String(kOutputFolderValue),
                       shell.DesktopFolder());
}

AnswersWindow::AnswersWindow(Dialogs& dialogs, Shell& shell, Settings& settings,
                             QString lan_host, std::ostream& output,
                             std::ostream& log, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(dialogs),
      shell_(shell),
      settings_(settings),
      lan_host_(std::move(lan_host)),
      output_(output),
      log_(log) {
  setObjectName(QStringLiteral("AnswersWindow"));
  setWindowTitle(QLatin1String(kAnswersTitle));
  CreateWidgets();
  // The timer is only created here; Start starts it once the service runs.
  refresh_timer_ = new QTimer(this);
  refresh_timer_->setInterval(kRefreshMs);
  connect(refresh_timer_, &QTimer::timeout, this, &AnswersWindow::OnRefresh);
  resize(720, 560);
}

AnswersWindow::~AnswersWindow() = default;

void AnswersWindow::CreateWidgets() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addWidget(CreateAddressPanel());

  no_address_warning_ = new QLabel(
      QStringLiteral("This computer has no network address that other "
                     "devices can reach, so respondents cannot open the "
                     "survey from theirs. Connect it to a network and open "
                     "this window again."),
      this);
  no_address_warning_->setObjectName(QStringLiteral("NoAddressWarning"));
  no_address_warning_->setWordWrap(true);
  // Shown only when no network host was given.
  no_address_warning_->setVisible(lan_host_.isEmpty());
  layout->addWidget(no_address_warning_);

  pages_table_ = new QTableWidget(0, kColumns, this);
  pages_table_->setObjectName(QStringLiteral("Pages"));
  pages_table_->setHorizontalHeaderLabels(
      {QStringLiteral("Page"), QStringLiteral("Responses"),
       QStringLiteral("Last response"), QStringLiteral("Open"),
       QStringLiteral("Required"), QString()});
  // The header item exists because the labels were set just above.
  pages_table_->horizontalHeaderItem(kRequired)->setToolTip(
      QLatin1String(kRequiredHint));
  pages_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  pages_table_->setSelectionMode(QAbstractItemView::SingleSelection);
  pages_table_->verticalHeader()->hide();
  pages_table_->setShowGrid(false);
  pages_table_->setAlternatingRowColors(true);
  QHeaderView* header = pages_table_->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(kPage, QHeaderView::Stretch);
  for (const int column :
       {kResponses, kLastResponse, kOpen, kRequired, kActions}) {
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  connect(pages_table_, &QTableWidget::itemSelectionChanged, this,
          &AnswersWindow::OnPageChosen);
  // itemChanged also fires for text set by code, which is why the code that sets the required cell
  // blocks the table's signals.
  connect(pages_table_, &QTableWidget::itemChanged, this,
          &AnswersWindow::OnItemChanged);
  layout->addWidget(pages_table_, 1);

  failures_box_ = new QPlainTextEdit(this);
  failures_box_->setObjectName(QStringLiteral("Failures"));
  failures_box_->setAccessibleName(QStringLiteral("Problems"));
  failures_box_->setReadOnly(true);
  // About four lines of text plus 12 pixels of frame.
  failures_box_->setMaximumHeight(fontMetrics().lineSpacing() * 4 + 12);
  failures_box_->setStyleSheet(QStringLiteral("color: #a01010;"));
  failures_box_->hide();
  layout->addWidget(failures_box_);

  notice_line_ = new QLabel(this);
  notice_line_->setObjectName(QStringLiteral("Notice"));
  notice_line_->hide();  // until there is something to tell
  layout->addWidget(notice_line_);

  auto* bottom = new QHBoxLayout;
  status_line_ = new QLabel(QStringLiteral("Not collecting."), this);
  status_line_->setObjectName(QStringLiteral("Status"));
  stop_button_ = new QPushButton(QStringLiteral("Stop"), this);
  stop_button_->setObjectName(QStringLiteral("Stop"));
  // Stays disabled until Start has a running service.
  stop_button_->setEnabled(false);
  connect(stop_button_, &QPushButton::clicked, this, &AnswersWindow::OnStop);
  bottom->addWidget(status_line_, 1);
  bottom->addWidget(stop_button_);
  layout->addLayout(bottom);
}

QWidget* AnswersWindow::CreateAddressPanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("AddressPanel"));
  panel->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(16);

  auto* text = new QVBoxLayout;
  text->setSpacing(8);
  auto* caption =
      new QLabel(QStringLiteral("Respondents on your network open"), panel);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  text->addWidget(caption);

  address_box_ = new QLineEdit(panel);
  address_box_->setObjectName(QStringLiteral("Address"));
  address_box_->setAccessibleName(caption->text());
  address_box_->setReadOnly(true);
  QFont large = address_box_->font();
  large.setPointSizeF(large.pointSizeF() * 1.25);
  address_box_->setFont(large);
  text->addWidget(address_box_);

  auto* copy_row = new QHBoxLayout;
  copy_button_ = new QPushButton(QStringLiteral("Copy"), panel);
  copy_button_->setObjectName(QStringLiteral("Copy"));
  // Enabled by OnPageChosen once an address is shown.
  copy_button_->setEnabled(false);
  connect(copy_button_, &QPushButton::clicked, this, &AnswersWindow::OnCopy);
  auto* hint = new QLabel(
      QStringLiteral("or let them scan the code with a phone's camera.\n"
                     "Choose a page below for its address."),
      panel);
  hint->setWordWrap(true);
  copy_row->addWidget(copy_button_);
  copy_row->addWidget(hint, 1);
  text->addLayout(copy_row);
  text->addStretch(1);
  row->addLayout(text, 1);

  qr_code_ = new QLabel(panel);
  qr_code_->setObjectName(QStringLiteral("QrCode"));
  qr_code_->setAccessibleName(QStringLiteral("QR code of the address"));
  qr_code_->setMinimumSize(kQrPixels, kQrPixels);
  qr_code_->setAlignment(Qt::AlignCenter);
  row->addWidget(qr_code_);
  return panel;
}

// If CollectOptions or the service's constructor fails, Start returns with a failure shown, no
// service and the timer stopped, so OnRefresh and the buttons do nothing.
void AnswersWindow::Start(const QString& folder) {
  folder_ = folder;
  const std::optional<ServeOptions> options = CollectOptions(folder);
  if (!options) return;
  try {
    service_ = std::make_unique<CollectorService>(
        *options, ServerLimits{}, kSparePorts, output_, log_, clock_);
  } catch (const std::exception& failure) {
    ShowFailure(QStringLiteral("Cannot collect: ") +
                QString::fromUtf8(failure.what()).simplified());
    return;
  }
  // The port shown is the one the service got, which may be one of the kSparePorts after the
  // stored one.
  status_line_->setText(
      QStringLiteral("Collecting on port %1 since %2.")
          .arg(service_->port())
          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
  stop_button_->setEnabled(true);
  // The results open on this machine, through the loopback; they show the
  // address respondents on the network use.
  if (!lan_host_.isEmpty()) service_->SetPublicUrl(NetworkBase());
  // Setting quiet_ticks_ to kQuietTicks makes OnRefresh's test fail at once: 20 becomes 21, which
  // is not below 20, so the pages are read now.
  seen_commits_ = service_->committed();
  quiet_ticks_ = kQuietTicks;  // read the store at once
  OnRefresh();
  // Zero rows after that first read means no pages. The text is kept in no_pages_line_ so that
  // ShowPages can remove it when a page appears.
  if (pages_table_->rowCount() == 0) {
    no_pages_line_ = QStringLiteral(
                         "The folder %1 holds no survey pages (.htm or "
                         ".html files).")
                         .arg(QDir::toNativeSeparators(folder));
    ShowFailure(no_pages_line_);
  }
  refresh_timer_->start();
}

// Returns nothing only when there is no place for the database. A bad stored port still gives
// options: a stored "70000" shows the failure and listens on 8080.
std::optional<ServeOptions> AnswersWindow::CollectOptions(
    const QString& folder) {
  ServeOptions options;
  options.folder = QDir::toNativeSeparators(folder).toStdString();
  options.database =
      DefaultDatabasePath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (options.database.empty()) {
    ShowFailure(QStringLiteral(
        "Cannot collect: neither XDG_DATA_HOME nor HOME is set, so there is "
        "no place for the answers."));
    return std::nullopt;
  }
  const QString port =
      settings_.Read(QLatin1String(kAnswersPortValue), QStringLiteral("8080"));
  try {
    options.listen = ReadListenAddress("0.0.0.0:" + port.toStdString());
  } catch (const UsageError&) {
    ShowFailure(QStringLiteral("The stored port \"%1\" is no port from 0 to "
                               "65535; collecting on 8080.")
                    .arg(port));
    options.listen = {"0.0.0.0", 8080};
  }
  return options;
}

// 0 when there is no service or it has stopped.
std::uint16_t AnswersWindow::port() const {
  return service_ && service_->running() ? service_->port() : 0;
}

void AnswersWindow::ShowFailure(const QString& line) {
  // A failure that repeats at each look is told once.
  if (failures_.contains(line)) return;
  failures_.append(line);
  failures_box_->appendPlainText(line);
  failures_box_->show();
}

// removeAll returns how many were removed. When none were, the box is left alone; otherwise it is
// rebuilt from the remaining lines and hidden when none remain.
void AnswersWindow::ForgetFailure(const QString& line) {
  if (!failures_.removeAll(line)) return;
  failures_box_->setPlainText(failures_.join(QLatin1Char('\n')));
  failures_box_->setVisible(!failures_.isEmpty());
}

// Runs on each timer tick. While the commit count is unchanged, ticks are counted and skipped:
// from 0, increments 1 to 19 return, and the twentieth reaches 20 and reads. Any new commit reads
// at once.
void AnswersWindow::OnRefresh() {
  if (!service_ || !service_->running()) return;
  const std::uint64_t commits = service_->committed();
  if (commits == seen_commits_ && ++quiet_ticks_ < kQuietTicks) return;
  seen_commits_ = commits;
  quiet_ticks_ = 0;
  // Since quiet_ticks_ was reset, a failing read is tried again after the next commit or 20 ticks,
  // and ShowFailure shows it only once.
  try {
    ShowPages(service_->Pages());
  } catch (const std::exception& failure) {
    ShowFailure(QStringLiteral("The counts cannot be read: ") +
                QString::fromUtf8(failure.what()).simplified());
  }
}

// Rows are compared by count and page name in order. Only on a difference does setRowCount run and
// AddPageRow rebuild every row, widgets included, then select the first row so OnPageChosen can
// show its address.
void AnswersWindow::ShowPages(const std::vector<PageSummary>& pages) {
  const auto same_pages = [&] {
    if (pages_table_->rowCount() != static_cast<int>(pages.size())) {
      return false;
    }
    for (int row = 0; row < pages_table_->rowCount(); ++row) {
      if (pages_table_->item(row, kPage)->text().toStdString() !=
          pages[row].page) {
        return false;
      }
    }
    return true;
  };
  if (!same_pages()) {
    pages_table_->setRowCount(static_cast<int>(pages.size()));
    for (int row = 0; row < pages_table_->rowCount(); ++row) {
      AddPageRow(row, QString::fromStdString(pages[row].page));
    }
    if (!pages.empty()) {
      pages_table_->selectRow(0);
      ForgetFailure(no_pages_line_);  // a page was written since
    }
  }
  for (int row = 0; row < pages_table_->rowCount(); ++row) {
    // Counts use the locale's digit grouping.
    pages_table_->item(row, kResponses)
        ->setText(
            QLocale().toString(static_cast<qlonglong>(pages[row].responses)));
    pages_table_->item(row, kLastResponse)
        ->setText(LocalTime(pages[row].last_at));
    auto* open = static_cast<QCheckBox*>(pages_table_->cellWidget(row, kOpen));
    // Without the blocker, setChecked would emit toggled and write the shown state back through
    // SetOpen.
    const QSignalBlocker quiet(open);
    open->setChecked(service_->PageOpen(pages[row].page));
    // Switched open, yet full or past its time: the switch alone would say
    // it takes answers.
    const QString rule =
        QString::fromStdString(service_->ClosingRule(pages[row].page));
    // A non-empty closing rule means the page takes no answers even if switched open, so the box
    // says so and its tooltip gives the rule.
    open->setText(rule.isEmpty() ? QString() : QStringLiteral("closed"));
    open->setToolTip(rule.isEmpty() ? QString()
                                    : QStringLiteral("Closed now: ") + rule);
    // The results' Settings form, or another process, may change them.
    ShowRequired(row, pages[row].page);
  }
  // The switch's word changes no item, so the column is fitted anew.
  pages_table_->resizeColumnToContents(kOpen);
}

// Each lambda captures the page name, not the row, so a button keeps acting on its page.
// EnableExcel finds buttons by the "Excel" object name.
void AnswersWindow::AddPageRow(int row, const QString& page) {
  pages_table_->setItem(row, kPage, Cell(page, Qt::AlignLeft));
  pages_table_->setItem(row, kResponses, Cell(QString(), Qt::AlignRight));
  pages_table_->setItem(row, kLastResponse, Cell(QString(), Qt::AlignLeft));
  auto* open = new QCheckBox(pages_table_);
  open->setObjectName(QStringLiteral("Open"));
  open->setAccessibleName(QStringLiteral("Open for answers: ") + page);
  connect(open, &QCheckBox::toggled, this,
          [this, page](bool checked) { SetOpen(page, checked); });
  pages_table_->setCellWidget(row, kOpen, open);
  QTableWidgetItem* required = Cell(QString(), Qt::AlignLeft);
  required->setFlags(required->flags() | Qt::ItemIsEditable);
  required->setToolTip(QLatin1String(kRequiredHint));
  {
    // Blocked so that inserting the empty cell cannot reach OnItemChanged, which would store an
    // empty list of required questions.
    const QSignalBlocker quiet(pages_table_);
    pages_table_->setItem(row, kRequired, required);
  }
  auto* actions = new QWidget(pages_table_);
  auto* buttons = new QHBoxLayout(actions);
  buttons->setContentsMargins(4, 2, 4, 2);
  buttons->setSpacing(6);
  auto* results = new QPushButton(QStringLiteral("Results"), actions);
  results->setObjectName(QStringLiteral("Results"));
  results->setAccessibleName(QStringLiteral("Results of ") + page);
  connect(results, &QPushButton::clicked, this,
          [this, page] { OpenResults(page); });
  buttons->addWidget(results);
  auto* excel = new QPushButton(QStringLiteral("Excel\u2026"), actions);
  excel->setObjectName(QStringLiteral("Excel"));
  excel->setAccessibleName(QStringLiteral("Save as Excel: ") + page);
  connect(excel, &QPushButton::clicked, this,
          [this, page] { SaveExcel(page); });
  buttons->addWidget(excel);
  pages_table_->setCellWidget(row, kActions, actions);
}

std::string AnswersWindow::NetworkBase() const {
  return QStringLiteral("http://%1:%2")
      .arg(lan_host_)
      .arg(service_->port())
      .toStdString();
}

QString AnswersWindow::AddressOf(const QString& page) const {
  return QString::fromStdString(
      SurveyAddress(NetworkBase(), page.toStdString()));
}

// Does nothing without a selection, a running service or a network host, so the address box, Copy
// button and code stay as they were.
void AnswersWindow::OnPageChosen() {
  const QList<QTableWidgetItem*> chosen = pages_table_->selectedItems();
  if (chosen.isEmpty() || !service_ || !service_->running() ||
      lan_host_.isEmpty()) {
    return;
  }
  const QString address =
      AddressOf(pages_table_->item(chosen.first()->row(), kPage)->text());
  address_box_->setText(address);
  address_box_->setCursorPosition(0);
  copy_button_->setEnabled(true);
  const QImage code = QrCodeImage(address, kQrPixels);
  qr_code_->setPixmap(QPixmap::fromImage(code));
}

void AnswersWindow::OnCopy() {
  QApplication::clipboard()->setText(address_box_->text());
}

// The results address comes from the service as a one-time path, opened with the pages' folder as
// working folder.
void AnswersWindow::OpenResults(const QString& page) {
  if (!service_ || !service_->running()) return;
  // The browser runs on this machine, so the loopback reaches us whatever
  // the network does.
  const std::string path =
      service_->OneTimeResultsPath(ResultsAddress(page.toStdString(), ""));
  shell_.OpenPage(QStringLiteral("http://127.0.0.1:%1%2")
                      .arg(service_->port())
                      .arg(QString::fromStdString(path)),
                  folder_);
}

// A joinable saver means a save is still running, so a second one is refused. The suggested file
// drops only the last suffix: "survey.v2.htm" becomes "survey.v2.xlsx" in the pages' folder.
void AnswersWindow::SaveExcel(const QString& page) {
  if (!service_ || excel_saver_.joinable()) return;
  const QString suggested = QDir(folder_).filePath(
      QFileInfo(page).completeBaseName() + QStringLiteral(".xlsx"));
  const QString path = dialogs_.ChooseSaveFile(
      this, QStringLiteral("Save the answers as Excel"), suggested,
      QStringLiteral("Excel workbook (*.xlsx)"));
  if (path.isEmpty()) return;
  // A million responses take seconds to write; the window stays live
  // meanwhile, with one save at a time.
  const QString shown = QDir::toNativeSeparators(path);
  EnableExcel(false);
  notice_line_->setText(QStringLiteral("Saving %1\u2026").arg(shown));
  notice_line_->show();
  // The stop token lets OnStop cancel the save. The result goes back through a queued call, so
  // OnExcelSaved runs on the window's thread.
  excel_saver_ = std::jthread(
      [this, page = page.toStdString(), shown](std::stop_token stop) {
        QString failure;
        try {
          service_->SaveExcel(page, shown.toStdString(), stop);
        } catch (const std::exception& error) {
          failure = QString::fromUtf8(error.what()).simplified();
        }
        QMetaObject::invokeMethod(
            this, [this, shown, failure] { OnExcelSaved(shown, failure); },
            Qt::QueuedConnection);
      });
}

// Joining here makes joinable() false, so the next save is allowed. After OnStop has already
// joined, the buttons stay disabled because the service no longer runs.
void AnswersWindow::OnExcelSaved(const QString& path, const QString& failure) {
  if (excel_saver_.joinable()) excel_saver_.join();
  if (service_ && service_->running()) EnableExcel(true);
  if (failure.isEmpty()) {
    notice_line_->setText(QStringLiteral("Saved %1.").arg(path));
  } else {
    notice_line_->hide();
    ShowFailure(QStringLiteral("The Excel file could not be saved: ") +
                failure);
  }
}

void AnswersWindow::EnableExcel(bool enabled) {
  for (QPushButton* excel :
       pages_table_->findChildren<QPushButton*>(QStringLiteral("Excel"))) {
    excel->setEnabled(enabled);
  }
}

// On failure, the next tick rereads the store, and ShowPages puts the switch back to the stored
// state.
void AnswersWindow::SetOpen(const QString& page, bool open) {
  try {
    service_->SetPageOpen(page.toStdString(), open);
  } catch (const std::exception& failure) {
    ShowFailure(
        QStringLiteral("%1 could not be %2: %3")
            .arg(page,
                 open ? QStringLiteral("opened") : QStringLiteral("closed"),
                 QString::fromUtf8(failure.what()).simplified()));
    quiet_ticks_ = kQuietTicks;  // the next look shows the stored state
  }
}

// Only edits of the required cell count; the page name comes from the same row.
void AnswersWindow::OnItemChanged(QTableWidgetItem* item) {
  if (item->column() != kRequired) return;
  SetRequired(item->row(), pages_table_->item(item->row(), kPage)->text(),
              item->text());
}

// A refusal reason leaves the stored numbers unchanged and is shown. The page's earlier refusal is
// forgotten first, so only the latest one stays. ShowRequired then replaces what was typed with
// the stored numbers.
void AnswersWindow::SetRequired(int row, const QString& page,
                                const QString& typed) {
  if (!service_ || !service_->running()) return;
  try {
    const std::string reason = service_->SetRequiredQuestions(
        page.toStdString(), ReadQuestionNumbers(typed.toStdString()));
    ForgetFailure(required_refusals_.take(page));
    if (!reason.empty()) {
      const QString line =
          QStringLiteral("The required questions of %1 are unchanged: %2.")
              .arg(page, QString::fromStdString(reason));
      required_refusals_.insert(page, line);
      ShowFailure(line);
    }
    ShowRequired(row, page.toStdString());
  } catch (const std::exception& failure) {
    // Covers text ReadQuestionNumbers cannot read as well as a failing store; the next look
    // restores the stored numbers.
    ShowFailure(QStringLiteral("The required questions of %1 could not be "
                               "saved: %2")
                    .arg(page, QString::fromUtf8(failure.what()).simplified()));
    quiet_ticks_ = kQuietTicks;  // the next look shows the stored ones
  }
}

void AnswersWindow::ShowRequired(int row, const std::string& page) {
  const QString stored = QString::fromStdString(
      QuestionNumbersText(service_->RequiredQuestions(page)));
  QTableWidgetItem* cell = pages_table_->item(row, kRequired);
  // Returning when the text matches avoids a needless column resize.
  if (cell->text() == stored) return;
  // Blocked so that setting the cell does not come back through OnItemChanged as a new edit.
  const QSignalBlocker quiet(pages_table_);
  cell->setText(stored);
  // The cell changed no size the header knows of.
  pages_table_->resizeColumnToContents(kRequired);
}

// The order matters. The port is taken while the service still reports it, the timer stops so no
// refresh touches a stopping service, and the Excel thread is cancelled and joined before Stop,
// since it uses service_.
void AnswersWindow::OnStop() {
  if (!service_ || !service_->running()) return;
  const std::uint16_t port = service_->port();
  refresh_timer_->stop();
  if (excel_saver_.joinable()) {
    excel_saver_.request_stop();
    excel_saver_.join();
  }
  service_->Stop();
  stop_button_->setEnabled(false);
  // QCheckBox is a QAbstractButton too, so the open switches are disabled along with the Results
  // and Excel buttons.
  for (QAbstractButton* button :
       pages_table_->findChildren<QAbstractButton*>()) {
    button->setEnabled(false);
  }
  {
    // Nothing typed there could be saved now.
    const QSignalBlocker quiet(pages_table_);
    for (int row = 0; row < pages_table_->rowCount(); ++row) {
      QTableWidgetItem* required = pages_table_->item(row, kRequired);
      required->setFlags(required->flags() & ~Qt::ItemIsEditable);
    }
  }
  // The address leads nowhere now.
  address_box_->clear();
  copy_button_->setEnabled(false);
  qr_code_->clear();
  status_line_->setText(
      QStringLiteral("Stopped; port %1 is free again.").arg(port));
}

// OnStop returns at once when nothing runs, and the close is always accepted.
void AnswersWindow::closeEvent(QCloseEvent* event) {
  OnStop();
  event->accept();
}

}  // namespace pollwick
