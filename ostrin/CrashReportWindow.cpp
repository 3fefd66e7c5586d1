/*
 * Builds the dialog that shows a crash report and posts it on the user's click. The constructor
 * lays out the widgets and turns sending off when there is no report or no usable address. Send
 * posts the text and returns at once; the reply arrives later in OnReply, which sets the status,
 * allows another try after a failure and emits SendFinished.
 */
#include "CrashReportWindow.h"

#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CrashReport.h"

namespace ostrin {

CrashReportWindow::CrashReportWindow(QMap<QString, QString> fields, QString report, QWidget* parent)
    : QDialog(parent), m_fields(std::move(fields)), m_report(std::move(report)) {
  setWindowTitle(QStringLiteral("崩溃报告"));
  auto* layout = new QVBoxLayout(this);
  auto* headline = new QLabel(QStringLiteral("程序遇到问题需要关闭，给您带来不便，我们深表歉意。"), this);
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  layout->addWidget(headline);
  auto* explain = new QLabel(
      QStringLiteral("下面是这次错误的报告。报告只含程序的运行状态（线程、模块、寄存器和调用栈），不含您的密码。"
                     "把它发送给我们，可以帮助我们改正这个问题。"),
      this);
  explain->setWordWrap(true);
  layout->addWidget(explain);
  // The three-string arg fills the places in one pass, so a "%2" inside a field is not replaced in
  // turn.
  auto* facts = new QLabel(QStringLiteral("进程 %1　线程 %2　模块 %3")
                               .arg(m_fields.value(QStringLiteral("pid")), m_fields.value(QStringLiteral("tid")),
                                    m_fields.value(QStringLiteral("dumpmodule"))),
                           this);
  facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(facts);
  m_text = new QPlainTextEdit(this);
  m_text->setReadOnly(true);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_text->setPlainText(m_report.isEmpty() ? QStringLiteral("（没有找到错误报告）") : m_report);
  layout->addWidget(m_text, 1);
  m_status = new QLabel(this);
  m_status->setWordWrap(true);
  layout->addWidget(m_status);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_send = new QPushButton(QStringLiteral("发送报告"), this);
  m_dontSend = new QPushButton(QStringLiteral("不发送"), this);
  m_send->setDefault(true);
  buttons->addWidget(m_send);
  buttons->addWidget(m_dontSend);
  layout->addLayout(buttons);
  // When both are missing, the status names the report. Send checks the address again but not the
  // report, so the disabled button is what holds back an empty one.
  if (!ReportPostUrl(m_fields).isValid() || m_report.isEmpty()) {
    m_send->setEnabled(false);
    m_status->setText(m_report.isEmpty() ? QStringLiteral("没有可发送的报告。")
                                         : QStringLiteral("没有报告地址，报告只保存在本机。"));
  }
  connect(m_send, &QPushButton::clicked, this, &CrashReportWindow::Send);
  connect(m_dontSend, &QPushButton::clicked, this, &QDialog::reject);
  resize(720, 520);
}

QString CrashReportWindow::StatusText() const { return m_status->text(); }

void CrashReportWindow::Send() {
  const QUrl url = ReportPostUrl(m_fields);
  if (!url.isValid()) return;
  // Stays disabled until OnReply, so a second click cannot start a second post.
  m_send->setEnabled(false);
  m_status->setText(QStringLiteral("正在发送报告……"));
  // Made once and kept for retries; connecting on each Send would run OnReply several times for
  // one reply.
  if (!m_network) {
    m_network = new QNetworkAccessManager(this);
    connect(m_network, &QNetworkAccessManager::finished, this, &CrashReportWindow::OnReply);
  }
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
  // In milliseconds: a transfer stalled for 30 seconds is aborted and reaches OnReply as an error,
  // which enables the button again.
  request.setTransferTimeout(30000);
  m_network->post(request, m_report.toUtf8());
}

void CrashReportWindow::OnReply(QNetworkReply* reply) {
  // Deletion waits for the event loop, so the reply can still be read below.
  reply->deleteLater();
  // A completed request is not enough: the body must be "1", with whitespace around it ignored.
  // Any other body counts as a report the server did not take.
  const bool sent = reply->error() == QNetworkReply::NoError && reply->readAll().trimmed() == "1";
  if (sent) {
    m_status->setText(QStringLiteral("报告已发送，谢谢您的帮助！"));
    m_dontSend->setText(QStringLiteral("关闭"));
  } else {
    m_status->setText(QStringLiteral("报告发送失败：%1")
                          .arg(reply->error() == QNetworkReply::NoError ? QStringLiteral("服务器没有收下报告")
                                                                        : reply->errorString()));
    m_send->setEnabled(true);
  }
  emit SendFinished(sent);
}

}  // namespace ostrin
