#pragma once

#include <QDialog>
#include <functional>

#include "web/WeblistFilter.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace orlavonix {

class TConfigFile;

// The filter the list service applies to the web server list; kept in the settings.
class TfrmServerListFilter : public QDialog {
  Q_OBJECT
public:
  explicit TfrmServerListFilter(TConfigFile& Config, QWidget* Parent = nullptr);

  // The filter for the next download. The first call of a run loads the stored filter
  // and, when there is none, asks the user for one.
  void GetFilter(TWeblistFilter& Filter);
  // True when the user confirmed with "Ok" (the filter is then stored).
  bool ShowFilterDialog();
  bool LoadFilter();
  void SaveFilter();
  void UpdateCountryLabel();

  // Runs before the dialog is shown; the program centres it over its main window.
  void SetPlacement(std::function<void(QWidget*)> Place) { FPlace = std::move(Place); }

  // What the controls hold now.
  TWeblistFilterSettings Settings() const;
  int CountryTag() const { return FCountryTag; }
  QMenu* CountryMenu() const { return FpuCountry; }

private:
  void ApplySettings(const TWeblistFilterSettings& S);
  void FormCreate();
  void Showall1Click(int Tag);
  void btnCountryClick();

  TConfigFile& FConfig;
  std::function<void(QWidget*)> FPlace;
  bool FFilterLoaded = false;
  int FCountryTag = 0; // the country label's tag

  QGroupBox* FrgType;
  QButtonGroup* FTypeGroup;
  QGroupBox* FrgPassword;
  QButtonGroup* FPasswordGroup;
  QGroupBox* FgbUser;
  QRadioButton* FufShowAll;
  QRadioButton* FufEmpty;
  QRadioButton* FufContaining;
  QSpinBox* FseContaining;
  QRadioButton* FufMax;
  QSpinBox* FseMax;
  QRadioButton* FufFull;
  QGroupBox* FgbCountry;
  QPushButton* FbtnCountry;
  QLabel* FlbCountry;
  QMenu* FpuCountry;
  QGroupBox* FgbName;
  QRadioButton* FnfAll;
  QRadioButton* FnfContaining;
  QLineEdit* FedsnContains;
  QRadioButton* FnfStart;
  QLineEdit* FedsnStarts;
  QPushButton* FbtnCancel;
  QPushButton* FbtnOk;
};

} // namespace orlavonix
