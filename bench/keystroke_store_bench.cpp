// What one keystroke in the questions box costs when the box holds 10 KB,
// 100 KB and 1 MB: the key reaches the box, its lines are highlighted again
// as far as the key changed them, the whole text goes to the settings store
// and the store is synced to disk. Beside it, the floor: a plain file of the
// text's size written the same way (a new file, synced, then renamed over
// the old one). One line per size, medians in ms:
//
//   keystroke 1048576 4.12 file_write 1.70 middle 4.20 highlight 0.05
//       load 310.2 load_plain 150.3
//
// "keystroke" types at the end of the text; "middle" alternately types and
// erases a character at the start of an answer line halfway through, which
// changes how the rest of that question is read. "highlight" is what the
// highlighter adds to a keystroke at the end: a box with it against a box
// without. "load" is setting the whole text into a box with the
// highlighter, "load_plain" into one without.
//
// Run: keystroke_store_bench [--runs N] [--breakdown]. With --breakdown, a
// second line per size gives the store write on its own and the size of the
// file it writes, which escapes each line break as four bytes:
//
//   breakdown 1048576 store_write 2.95 store_bytes 1203075
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "window/main_window.h"
#include "window/markup_highlighter.h"
#include "window/settings.h"

namespace {

class SilentDialogs : public pollwick::Dialogs {
 public:
  void ShowMessage(QWidget*, QMessageBox::Icon, const QString& title,
                   const QString& text) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
  }
  QString ChooseFile(QWidget*, const QString&, const QString&) override {
    return QString();
  }
  QString ChooseSaveFile(QWidget*, const QString&, const QString&,
                         const QString&) override {
    return QString();
  }
  QString ChooseFolder(QWidget*, const QString&) override { return QString(); }
};

class FixedShell : public pollwick::Shell {
 public:
  QString ProgramFolder() override { return QStringLiteral("/opt/pollwick"); }
  QString DesktopFolder() override { return QStringLiteral("/tmp/"); }
  void OpenPage(const QString&, const QString&) override {}
  pollwick::StampTime Now() override { return {0, 0, 0, 1, 1, 2026}; }
};

// `size` characters of question markup in CR LF lines, some beyond ASCII.
QString Questions(qsizetype size) {
  QString text;
  for (int question = 1; text.size() < size; ++question) {
    text += QStringLiteral(
                "[%1] How would you rate part %1 of the product, overall?\r\n"
                "[r] a) Good\r\n[r] b) Average\r\n[r] c) Poor\r\n"
                "[c] d) Gr\u00f6\u00dfe stimmt \u20ac\r\n[l]\r\n\r\n")
                .arg(question);
  }
  text.truncate(size);
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Step>
double MedianMs(int runs, Step step) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    step(i);
    ms.push_back(timer.nsecsElapsed() / 1e6);
  }
  return Median(ms);
}

struct Figures {
  double keystroke;
  double file_write;
  double middle;
  double highlight;
  double load;
  double load_plain;
  double store_write;
  qint64 store_bytes;
};

// A key at the end of a box holding `text`, with or without the highlighter.
double PlainBoxKeystroke(const QString& text, int runs, bool highlighted,
                         double* load) {
  QPlainTextEdit box;
  if (highlighted) new pollwick::MarkupHighlighter(&box);
  QElapsedTimer timer;
  timer.start();
  box.setPlainText(text);
  *load = timer.nsecsElapsed() / 1e6;
  box.moveCursor(QTextCursor::End);
  QTest::keyClick(&box, Qt::Key_X);
  return MedianMs(runs, [&](int) { QTest::keyClick(&box, Qt::Key_X); });
}

Figures Measure(qsizetype size, int runs, const QString& folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  SilentDialogs dialogs;
  FixedShell shell;
  pollwick::MainWindow form(dialogs, shell);
  auto* questions = form.findChild<QPlainTextEdit*>(QStringLiteral("Text2"));
  const QString text = Questions(size);
  questions->setPlainText(text);
  QCoreApplication::processEvents();
  questions->moveCursor(QTextCursor::End);
  QTest::keyClick(questions, Qt::Key_X);  // the first one lays the text out

  Figures figures{};
  figures.keystroke =
      MedianMs(runs, [&](int) { QTest::keyClick(questions, Qt::Key_X); });

  // The start of an answer line halfway through the text.
  QTextBlock block = questions->document()->findBlockByNumber(
      questions->document()->blockCount() / 2);
  while (block.isValid() && !block.text().startsWith(QLatin1String("[r] b)"))) {
    block = block.next();
  }
  questions->setTextCursor(QTextCursor(block));
  figures.middle = MedianMs(runs, [&](int run) {
    QTest::keyClick(questions, run % 2 == 0 ? Qt::Key_X : Qt::Key_Backspace);
  });

  double load_plain = 0;
  const double plain = PlainBoxKeystroke(text, runs, false, &load_plain);
  figures.highlight =
      PlainBoxKeystroke(text, runs, true, &figures.load) - plain;
  figures.load_plain = load_plain;

  const QByteArray bytes(size, 'x');
  const QString plain_file = folder + QStringLiteral("/plain.txt");
  figures.file_write = MedianMs(runs, [&](int) {
    QSaveFile file(plain_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size ||
        !file.commit()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(plain_file));
    }
  });

  pollwick::Settings settings([](const QString& problem) {
    std::fprintf(stderr, "%s\n", qPrintable(problem));
  });
  figures.store_write = MedianMs(runs, [&](int) {
    settings.WriteBoxText(QStringLiteral("Survey Questions"), *questions);
  });
  figures.store_bytes =
      QFileInfo(folder + QStringLiteral("/Brenlow/Pollwick.conf")).size();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  int runs = 51;
  bool breakdown = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--breakdown") == 0) {
      breakdown = true;
    } else {
      std::fprintf(stderr,
                   "usage: keystroke_store_bench [--runs N] [--breakdown]\n");
      return 2;
    }
  }

  for (const qsizetype size : {10 * 1024, 100 * 1024, 1024 * 1024}) {
    QTemporaryDir folder;
    const Figures figures = Measure(size, runs, folder.path());
    std::printf(
        "keystroke %lld %.3f file_write %.3f middle %.3f highlight %.3f "
        "load %.1f load_plain %.1f\n",
        static_cast<long long>(size), figures.keystroke, figures.file_write,
        figures.middle, figures.highlight, figures.load, figures.load_plain);
    if (breakdown) {
      std::printf("breakdown %lld store_write %.3f store_bytes %lld\n",
                  static_cast<long long>(size), figures.store_write,
                  static_cast<long long>(figures.store_bytes));
    }
    std::fflush(stdout);
  }
  return 0;
}
