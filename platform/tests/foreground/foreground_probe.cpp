// A program for the end-to-end run of the foreground rule
// (foreground_e2e.sh), in one of two parts:
//  - "witness <file>": another program's text window ("witness"), as a user
//    types in one; what its box holds is written to <file> on every change;
//  - "program <file>": a program of ours with its frame ("probe-frame"),
//    which opens windows when told on its standard input, one command a
//    line, and writes what happened to <file>:
//      modal       a modal dialog with a box ("probe-modal"), as a question
//                  box the service asks opens;
//      foreground  a dialog with a box ("probe-foreground") shown,
//                  SetActiveWindow and SetForegroundWindow, as a window a
//                  game accepted opens;
//      peek        "peek <name> <text>" for each dialog open, the text of
//                  its box;
//      end         "box <name> <text>" for each dialog open, and the
//                  dialog closed; "ended <name> <result>" once a modal
//                  dialog's DoModal has returned.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include <platform/owner.h>
#include <platform/window.h>

namespace {

QString g_report;

void Report(const QString& line) {
  QFile file(g_report);
  if (!file.open(QIODevice::Append | QIODevice::Text)) return;
  QTextStream(&file) << line << '\n';
}

class BoxDialog : public CDialog {
 public:
  explicit BoxDialog(const wchar_t* name, CWnd* parent) : m_name(name) { m_pParentWnd = parent; }
  CSize InitialSize() const override { return CSize(320, 120); }
  BOOL OnInitDialog() override {
    SetWindowText(m_name.c_str());
    m_label.Create(L"STATIC", m_name.c_str(), WS_CHILD | WS_VISIBLE, RECT{20, 10, 300, 34}, this, 1000);
    m_box.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{20, 40, 300, 70}, this, 1001);
    return TRUE;
  }
  // Enter or a space typed here would answer nothing: only "end" does.
  void OnOK() override {}
  void Tell(const char* what) {
    Report(QString("%1 %2 %3").arg(what, QString::fromStdWString(m_name), QString::fromStdWString(BoxText())));
  }
  void End() {
    Tell("box");
    EndDialog(IDCANCEL);
  }
  std::wstring BoxText() const {
    wchar_t text[256] = {};
    ::GetWindowTextW(m_box.m_hWnd, text, 255);
    return text;
  }
  std::wstring m_name;
  CStatic m_label;  // text: the window is painted once it shows
  CEdit m_box;
};

int Witness(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("witness");
  auto* box = new QLineEdit(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel("another program's text window", &window));
  layout->addWidget(box);
  window.setGeometry(700, 500, 300, 90);
  QObject::connect(box, &QLineEdit::textChanged, [](const QString& text) {
    QFile file(g_report);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) QTextStream(&file) << text;
  });
  window.show();
  return app.exec();
}

int Program(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  CWnd frame;
  if (!frame.CreateEx(0, L"frame", L"probe-frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{50, 50, 650, 450}, nullptr,
                      0))
    return 2;
  CStatic label;
  label.Create(L"STATIC", L"the program's frame", WS_CHILD | WS_VISIBLE, RECT{20, 20, 400, 50}, &frame, 1000);
  platform::SetMainWindow(frame.m_hWnd);
  ::SetForegroundWindow(frame.m_hWnd);
  BoxDialog* modal = nullptr;
  std::unique_ptr<BoxDialog> foreground;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[128] = {};
    const ssize_t n = ::read(STDIN_FILENO, line, sizeof(line) - 1);
    if (n <= 0) {
      input.setEnabled(false);
      QApplication::quit();
      return;
    }
    const std::string command(line, static_cast<size_t>(n));
    if (command.rfind("modal", 0) == 0 && !modal) {
      // Its own loop: the commands still come while it is open.
      QMetaObject::invokeMethod(
          &app,
          [&] {
            BoxDialog dialog(L"probe-modal", &frame);
            modal = &dialog;
            const INT_PTR result = dialog.DoModal();
            modal = nullptr;
            Report(QString("ended probe-modal %1").arg(result));
          },
          Qt::QueuedConnection);
    } else if (command.rfind("foreground", 0) == 0 && !foreground) {
      foreground = std::make_unique<BoxDialog>(L"probe-foreground", &frame);
      foreground->Create(0u, &frame);
      foreground->ShowWindow(SW_SHOW);
      ::SetActiveWindow(foreground->m_hWnd);
      ::SetForegroundWindow(foreground->m_hWnd);
    } else if (command.rfind("peek", 0) == 0) {
      if (modal) modal->Tell("peek");
      if (foreground) foreground->Tell("peek");
    } else if (command.rfind("end", 0) == 0) {
      if (modal) modal->End();
      if (foreground) {
        foreground->End();
        foreground->DestroyWindow();
        foreground.reset();
      }
    }
  });
  Report("ready");
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s witness|program <file>\n", argv[0]);
    return 2;
  }
  g_report = QString::fromLocal8Bit(argv[2]);
  const std::string part = argv[1];
  if (part == "witness") return Witness(argc, argv);
  if (part == "program") return Program(argc, argv);
  std::fprintf(stderr, "unknown part %s\n", argv[1]);
  return 2;
}
