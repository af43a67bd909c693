// The Answers window: `serve`'s collector running in-process on a folder
// of pages, the address that respondents on the local network open (with
// its QR code), each page's count as it grows, its switch and required
// questions, and the way to the results.
// Failures show in it as one line each; closing it stops the collector and
// frees the port.
#ifndef POLLWICK_WINDOW_ANSWERS_WINDOW_H_
#define POLLWICK_WINDOW_ANSWERS_WINDOW_H_

#include <QHash>
#include <QWidget>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "collector/http/collector_service.h"
#include "collector/http/serve_options.h"
#include "collector/store/clock.h"
#include "collector/store/log_sink.h"
#include "window/dialogs.h"
#include "window/settings.h"
#include "window/shell.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace pollwick {

inline constexpr char kAnswersTitle[] = "Pollwick Answers";
// The settings store's value for the port (default 8080).
inline constexpr char kAnswersPortValue[] = "Answers Port";

// The folder collected from when none is named: the main window's stored
// Output Folder, or the desktop, its default.
QString StoredOutputFolder(Settings& settings, Shell& shell);

class AnswersWindow : public QWidget {
  Q_OBJECT

 public:
  // The browser and file dialogs go through `shell` and `dialogs`, the port
  // comes from `settings`; all three must outlive the window. `lan_host` is
  // this machine's address on the local network, empty when it has none.
  // Serve's start-up lines go to `output`, its log lines to `log`.
  AnswersWindow(Dialogs& dialogs, Shell& shell, Settings& settings,
                QString lan_host, std::ostream& output, std::ostream& log,
                QWidget* parent = nullptr);
  ~AnswersWindow() override;

  // Collects the answers to the pages of `folder` into the default
  // database, listening on all addresses at the stored port, or the next
  // free one. What keeps it from starting shows as a line.
  void Start(const QString& folder);

  // The port collected on; 0 when not collecting.
  std::uint16_t port() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void OnCopy();
  void OnStop();
  void OnRefresh();
  void OnPageChosen();
  void OnItemChanged(QTableWidgetItem* item);

 private:
  void CreateWidgets();
  // What Start() collects with, or nothing after a failure line.
  std::optional<ServeOptions> CollectOptions(const QString& folder);
  QWidget* CreateAddressPanel();
  void ShowFailure(const QString& line);
  // Takes `line` out of the failures shown, once what it told has passed.
  void ForgetFailure(const QString& line);
  void ShowPages(const std::vector<PageSummary>& pages);
  void AddPageRow(int row, const QString& page);
  void OpenResults(const QString& page);
  void SetOpen(const QString& page, bool open);
  // Saves the required questions typed for `page` in its row's cell, or
  // shows why they are refused; the cell then shows what is stored.
  void SetRequired(int row, const QString& page, const QString& typed);
  // Shows `page`'s stored required questions in the cell of `row`.
  void ShowRequired(int row, const std::string& page);
  void SaveExcel(const QString& page);
  // The end of a save on excel_saver_: `failure` is empty when it worked.
  void OnExcelSaved(const QString& path, const QString& failure);
  void EnableExcel(bool enabled);
  // "http://LAN_HOST:PORT", where respondents on the network reach us.
  std::string NetworkBase() const;
  QString AddressOf(const QString& page) const;

  Dialogs& dialogs_;
  Shell& shell_;
  Settings& settings_;
  const QString lan_host_;
  std::ostream& output_;
  LogSink log_;
  SystemClock clock_;
  std::unique_ptr<CollectorService> service_;
  QString folder_;
  std::uint64_t seen_commits_ = 0;
  int quiet_ticks_ = 0;
  QStringList failures_;
  QString no_pages_line_;  // shown while the folder holds no page
  // Per page, the line that told why its required questions were refused,
  // until they are saved.
  QHash<QString, QString> required_refusals_;

  QLineEdit* address_box_;
  QPushButton* copy_button_;
  QLabel* qr_code_;
  QLabel* no_address_warning_;
  QTableWidget* pages_table_;
  QPlainTextEdit* failures_box_;
  QLabel* notice_line_;
  QLabel* status_line_;
  QPushButton* stop_button_;
  QTimer* refresh_timer_;
  // Builds a workbook off the window's thread. Last, so that it stops and
  // is joined before the service it uses goes.
  std::jthread excel_saver_;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_ANSWERS_WINDOW_H_
