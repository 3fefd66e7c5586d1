// The crash reporter's window: tells the user that the client crashed,
// shows the report and sends it to the report address only when the user
// agrees ("发送报告"); "不发送" closes it and sends nothing.
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;

namespace ostrin {

class CrashReportWindow : public QDialog {
  Q_OBJECT

 public:
  // fields: the command line's; report: the text shown and sent.
  CrashReportWindow(QMap<QString, QString> fields, QString report, QWidget* parent = nullptr);

  QPushButton* SendButton() const { return m_send; }
  QPushButton* DontSendButton() const { return m_dontSend; }
  QString StatusText() const;

 signals:
  // The post has ended: sent (the page stored it) or not.
  void SendFinished(bool sent);

 private:
  void Send();
  void OnReply(QNetworkReply* reply);

  QMap<QString, QString> m_fields;
  QString m_report;
  QLabel* m_status = nullptr;
  QPlainTextEdit* m_text = nullptr;
  QPushButton* m_send = nullptr;
  QPushButton* m_dontSend = nullptr;
  QNetworkAccessManager* m_network = nullptr;
};

}  // namespace ostrin
