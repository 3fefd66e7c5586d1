#include "LobbyWnd.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <platform/kernel_widget.h>

CLobbyWnd* CLobbyWnd::s_instance = nullptr;

CLobbyWnd::CLobbyWnd() { s_instance = this; }

CLobbyWnd::~CLobbyWnd() {
  if (s_instance == this) s_instance = nullptr;
}

QWidget* CLobbyWnd::CreateWidget(QWidget* parent) {
  QWidget* widget = CWnd::CreateWidget(parent);
  auto* layout = new QVBoxLayout(widget);
  auto* title = new QLabel(QStringLiteral("大厅"), widget);
  title->setAlignment(Qt::AlignCenter);
  QFont font = title->font();
  font.setPointSize(font.pointSize() + 6);
  title->setFont(font);
  layout->addWidget(title);
  return widget;
}
