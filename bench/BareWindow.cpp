// A window of the main window's shape with nothing behind it: menus, a tool bar, a tree beside
// a text view, a status bar. window_bench.py measures it beside the real window, so the real
// window's idle cost reads as a difference on the same machine at the same time.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QMainWindow Window;
  Window.setWindowTitle(QStringLiteral("Bare window"));
  for (const char* Menu : {"&Connection", "&Self", "&Players", "&Channels", "Se&ttings", "&Help"})
    Window.menuBar()->addMenu(QString::fromLatin1(Menu))->addAction(QStringLiteral("Item"));
  QToolBar* Tools = Window.addToolBar(QStringLiteral("Tools"));
  for (int I = 0; I < 6; ++I)
    Tools->addAction(QStringLiteral("T%1").arg(I));
  auto* Split = new QSplitter(Qt::Vertical);
  auto* Tree = new QTreeWidget;
  Tree->setHeaderHidden(true);
  auto* Root = new QTreeWidgetItem(Tree, {QStringLiteral("Server")});
  for (int I = 0; I < 5; ++I)
    new QTreeWidgetItem(Root, {QStringLiteral("Channel %1").arg(I)});
  Tree->expandAll();
  Split->addWidget(Tree);
  auto* Log = new QTextBrowser;
  Log->setHtml(QStringLiteral("<p>Connected.</p>"));
  Split->addWidget(Log);
  Window.setCentralWidget(Split);
  Window.statusBar()->showMessage(QStringLiteral("Ready"));
  Window.resize(485, 538);
  Window.show();
  return QApplication::exec();
}
