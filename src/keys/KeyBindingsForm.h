#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QStringList>

#include "keys/KeysUi.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace orlavonix {

class TClientKeyPressBase;
class TConfigFile;
class TfrmMakeKeyCombo;

// The list of every key combination with its action: add, edit, delete, import and
// export. The bindings are stored when it closes.
class TfrmKeybindings : public QDialog {
  Q_OBJECT
public:
  TfrmKeybindings(TClientKeyPressBase& KeyPress, TfrmMakeKeyCombo& MakeKeyCombo,
                  TConfigFile& Config, TDialogPlacer Place = nullptr, QWidget* Parent = nullptr);

  void Execute();
  void FillGrid();

  // The file dialogs; an empty result means the user cancelled.
  using TFileChooser = std::function<QString(const QString& Dir, const QString& File)>;
  void SetOpenChooser(TFileChooser Chooser) { FOpenChooser = std::move(Chooser); }
  void SetSaveChooser(TFileChooser Chooser) { FSaveChooser = std::move(Chooser); }
  const QString& StartDir() const { return FStartDir; }

  // The desktop's global shortcuts, shown read-only below the grid when there are any.
  struct TDesktopShortcuts {
    std::function<QStringList()> Lines;
    std::function<bool()> CanConfigure;
    std::function<void()> Configure;
  };
  void SetDesktopShortcuts(TDesktopShortcuts Shortcuts) { FDesktop = std::move(Shortcuts); }
  void ShowDesktopShortcuts();

private:
  // The combination index of the selected row, or -1 for the empty last row.
  int SelectedCombo() const;
  void btnAddClick();
  void bntEditClick();
  void btnDeleteClick();
  void btnImportClick();
  void btnExportClick();

  TClientKeyPressBase& FKeyPress;
  TfrmMakeKeyCombo& FMakeKeyCombo;
  TConfigFile& FConfig;
  TDialogPlacer FPlace;
  std::vector<std::string> FKeyTexts;
  std::vector<std::string> FActionTexts;
  QString FStartDir;
  TFileChooser FOpenChooser;
  TFileChooser FSaveChooser;
  QTableWidget* FsgActions = nullptr;
  TDesktopShortcuts FDesktop;
  QGroupBox* FgbDesktopShortcuts = nullptr;
  QLabel* FlblDesktopShortcuts = nullptr;
  QPushButton* FbtnConfigureShortcuts = nullptr;
};

} // namespace orlavonix
