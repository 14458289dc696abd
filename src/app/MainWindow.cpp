/*
 * The main window of a voice-chat client: it builds the actions, toolbar, menus and panels, owns
 * the connection, sound, key, settings and integration objects, and brings their events onto the
 * GUI thread. Worker threads reach it through three posted event types. Client records are copied
 * into a synchronizer and handled in 8 ms slices by a zero-interval timer, key notifications run
 * as they arrive, and synchronous calls run whatever is pending. Enabled and checked states live
 * in the FActions set and are pushed to the QActions, menus and toolbar by ApplyActionStates after
 * each change. FormCreate builds the parts in a fixed order, and FormDestroy frees them while
 * workers that wait on the window are let go first.
 */
#include "app/MainWindow.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qguiapplication_platform.h>

#include "app/AppStartup.h"
#include "app/AppVersion.h"
#include "app/ChannelTree.h"
#include "app/ChatLine.h"
#include "app/ChooseChannelForm.h"
#include "app/ColourScheme.h"
#include "app/DesktopComforts.h"
#include "app/DesktopLook.h"
#include "app/DesktopPortal.h"
#include "app/DialogPlacement.h"
#include "app/GuardedApplication.h"
#include "app/HelpLinks.h"
#include "app/InfoView.h"
#include "app/MessageLog.h"
#include "app/PlayerVolume.h"
#include "app/PortalShortcuts.h"
#include "app/SleepWatch.h"
#include "app/TreeClientView.h"
#include "app/TreeIcons.h"
#include "app/WindowToolbar.h"
#include "audio/SoundBackends.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "config/ServerLink.h"
#include "integration/ClientRemoteProgram.h"
#include "integration/ExternalApps.h"
#include "integration/KeyNotifyRoad.h"
#include "integration/SocketCom.h"
#include "integration/SyncCall.h"
#include "keys/ClientKeyClient.h"
#include "keys/ClientKeyPressBase.h"
#include "keys/LinuxKeyPress.h"
#include "keys/WireQt.h"
#include "notify/EventSoundNames.h"
#include "notify/SoundNotifications.h"
#include "notify/WaveFiles.h"
#include "notify/WaveSaver.h"
#include "protocol/ClientProtocolStrings.h"
#include "protocol/logdebug.h"
#include "voice/LinuxSound.h"
#include "web/ImageCache.h"
#include "web/WebGet.h"

namespace orlavonix {

namespace {

// The flags the window's single TClient is created with in FormCreate.
constexpr uint8_t WindowClientOptions = coResend | coKeepAlive | coDoTransport | coClientDoesLogin;
// Synchronous calls of worker threads reach the window with this event.
constexpr int SyncCallEventType = 1895;

// The program's own captions; protocol and stored texts go through FromWire.
QString Q(std::string_view S) {
  // The length is passed explicitly, so the string_view need not end in a null byte.
  return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

// Returns the menu caption with & marking the mnemonic letter. ActionCount, which also serves as
// the separator marker Sep, gives an empty caption.
std::string CaptionOf(TActionId Id) {
  switch (Id) {
  case acConnect:
    return "Co&nnect";
  case acQuickConnect:
    return "&Quick Connect";
  case acDisconnect:
    return "&Disconnect";
  case acQuit:
    return "&Close Orlavonix";
  case acSwitchChannel:
    return "S&witch To Channel";
  case acCreateChannel:
    return "Create C&hannel";
  case acCreateSubChannel:
    return "Create S&ub-Channel";
  case acEditChannel:
    return "&Edit Channel";
  case acDeleteChannel:
    return "De&lete Channel";
  case acSendTextMessageToChannel:
    return "Send Te&xt Message to Channel";
  case acSendTextMessageToAll:
    return "Send Text Message To &All";
  case acSendTextMessageToPlayer:
    return "Send &Text Message To Player";
  case acPlayerKick:
    return "&Kick Player";
  case acPlayerKickReason:
    return "Kick Player (With &Reason)";
  case acPlayerKickFromChannel:
    return "Kick &From Channel";
  case acPlayerBan:
    return "&Ban Player";
  case acPlayerMute:
    return "&Mute";
  case acPlayerConnectionInfo:
    return "Get Connection &Info";
  case acServerInfo:
    return "&Server Connection Info";
  case acShowLocalConnectionInfo:
    return "Show &Local Connection Info";
  case acShowPermissions:
    return "Show &Permissions";
  case acShowBans:
    return "Show IP &Bans";
  case acpcfChannelAdmin:
    return "&Channel Admin";
  case acpcfAutoOps:
    return "&Auto-Operator";
  case acpcfAutoVoice:
    return "A&uto-Voice";
  case acpcfOps:
    return "O&perator";
  case acpcfVoice:
    return "&Voice";
  case acppServerAdmin:
    return "&Server Admin";
  case acppCanRegister:
    return "Allo&w Registration";
  case acppRegisteredRemove:
    return "R&emove Registration";
  case acpfAway:
    return "&Away";
  case acpfInputMuted:
    return "Mute &Microphone";
  case acpfOutputMuted:
    return "Mute &Speakers/Headphone";
  case acpfNoWhisper:
    return "&Block Whispers";
  case acpfChannelCommander:
    return "Channel &Commander";
  case acpfWantVoice:
    return "Request &Voice";
  case acPlayerRegister:
    return "&Register With Server";
  case acPlayerAdminRegister:
    return "Admin Re&gister Player With Server";
  case acChangePassword:
    return "acChangePassword";
  case mniStartRecording:
    return "&Start Recording";
  case mniStopRecording:
    return "S&top Recording";
  case mniSoundSettings:
    return "&Sound Input/Output Settings";
  case mniKeySettings:
    return "&Key Settings";
  case Options1:
    return "&Options";
  case mniReadManual:
    return "&Read manual";
  case mniWebsite:
    return "Visit our &website";
  case mniForum:
    return "Visit our &forum";
  case mniFaq:
    return "Read online F.A.&Q.";
  case mniAbout:
    return "&About";
  case ActionCount:
    break;
  }
  return "";
}

// Only the six own-flag entries of the Self menu are checkable. ApplyActionStates sets their check
// marks from FActions.
bool IsCheckable(TActionId Id) {
  switch (Id) {
  case acpfAway:
  case acpfInputMuted:
  case acpfOutputMuted:
  case acpfNoWhisper:
  case acpfChannelCommander:
  case acpfWantVoice:
    return true;
  default:
    return false;
  }
}

// A settings file that does not read back as it was written is damaged: the store starts with
// what it could read (or defaults), and the original is kept beside it before the first save
// replaces it.
void KeepDamagedCopy(const TConfigFile& Config) {
  // The error_code overload makes a missing or unreachable path return quietly instead of
  // throwing.
  std::error_code Error;
  if (!std::filesystem::is_regular_file(Config.FileName(), Error))
    return;
  std::vector<uint8_t> Original;
  try {
    Original = ReadWholeFile(Config.FileName());
  } catch (const std::exception&) {
    return; // unreadable: the store could not read it either and starts empty
  }
  // An empty file is left alone, and so is a file whose bytes equal what the store would save now,
  // because nothing was lost in reading it.
  if (Original.empty() || Original == Config.SaveToImage())
    return;
  // The copy takes the settings file's name with ".damaged" appended, and "wb" overwrites an
  // earlier copy of that name.
  std::string Copy = Config.FileName() + ".damaged";
  // If the copy cannot be created, nothing is written, but the warning below is still logged with
  // the copy's name.
  if (std::FILE* F = std::fopen(Copy.c_str(), "wb")) {
    std::fwrite(Original.data(), 1, Original.size(), F);
    std::fclose(F);
  }
  GlobalLog().Fmt(lkWarning, llImportant, "TMainForm.FormCreate",
                  "settings file %1 is damaged; a copy is kept as %2", Config.FileName(), Copy);
}

// A menu or context menu entry list: an action, or a separator.
constexpr TActionId Sep = ActionCount;

} // namespace

// ---- Standard prompts ----

bool TStandardPrompts::Confirm(const std::string& Text) {
  // A Yes/No box titled with the product name. Any answer other than Yes, including closing the
  // box, counts as No.
  return QMessageBox::question(MainFormWidget(), Q(ProductName), FromWire(Text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TStandardPrompts::AskText(const std::string& Caption, const std::string& Prompt,
                               std::string& Text, bool Password) {
  // Text is both the initial value and the result. It changes only when the user accepts, so a
  // cancel leaves the caller's text as it was.
  bool Ok = false;
  QString S = QInputDialog::getText(MainFormWidget(), FromWire(Caption), FromWire(Prompt),
                                    Password ? QLineEdit::Password : QLineEdit::Normal,
                                    FromWire(Text), &Ok);
  if (Ok)
    Text = ToWire(S);
  return Ok;
}

void TStandardPrompts::ShowError(const std::string& Text) {
  QMessageBox::critical(MainFormWidget(), Q(ProductName), FromWire(Text));
}

void TStandardPrompts::ShowInfo(const std::string& Text) {
  QMessageBox::information(MainFormWidget(), Q(ProductName), FromWire(Text));
}

bool TStandardPrompts::AskSaveFile(const std::string& Dir, std::string& FileName) {
  // The folder is decoded with Qt's local file-name encoding, the same one encodeName uses on the
  // way back.
  QFileDialog D(MainFormWidget(), QObject::tr("Save recording to"), QFile::decodeName(Dir.c_str()),
                QObject::tr("wave files (*.wav)"));
  D.setObjectName("dlgSaveRecording");
  D.setAcceptMode(QFileDialog::AcceptSave);
  D.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension still becomes a .wav file.
  D.setDefaultSuffix("wav");
  // A cancel, or an accept with no file selected, returns false and leaves FileName untouched.
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty())
    return false;
  FileName = QFile::encodeName(D.selectedFiles().first()).toStdString();
  return !FileName.empty();
}

bool TStandardPrompts::OpenURL(const std::string& Url) {
  // A non-negative result from the program's own opener means a browser was started.
  if (orlavonix::OpenURL(Url) >= 0)
    return true;
  // None of the classic browsers: today's desktops open pages with their own opener.
  if (!FindInPath("xdg-open"))
    return false;
  // True here means only that the desktop opener was found and started, not that the page opened.
  RunProgram("xdg-open", false, {Url});
  return true;
}

// ---- Creation ----

TMainForm::TMainForm(TMainFormOptions Options, std::unique_ptr<TFormDialogs> Dialogs,
                     std::unique_ptr<TStandardPrompts> Prompts)
    : FOptions(std::move(Options)), FDialogs(std::move(Dialogs)), FPrompts(std::move(Prompts)) {
  // Callers may pass null dialogs or prompts, an empty data folder or no sound factory, and each
  // falls back to its default.
  if (!FDialogs)
    FDialogs = std::make_unique<TFormDialogs>();
  if (!FPrompts)
    FPrompts = std::make_unique<TStandardPrompts>();
  if (FOptions.DataDir.empty())
    FOptions.DataDir = UserDataDir();
  if (!FOptions.SoundFactory)
    FOptions.SoundFactory = CreateSoundBackend;
  // All construction happens here. Afterwards every member exists, unless FFailed is set or the
  // settings store's second construction threw.
  FormCreate();
}

TMainForm::~TMainForm() {
  // FormDestroy runs its body only once, so an earlier explicit call followed by destruction tears
  // down a single time.
  FormDestroy();
}

void TMainForm::FormCreate() {
  QApplication::setApplicationName(ProductName);
  // Wayland and the desktop portal know the program by its desktop file's id.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(AppId));
  setWindowTitle(ProductName);
  setObjectName("MainForm");
  // Prompts and dialogs use this widget as their parent. FormDestroy clears it again.
  SetMainFormWidget(this);
  // Exceptions caught by the guarded application are logged and shown through OnException.
  if (auto* App = TGuardedApplication::Instance())
    App->SetExceptionHandler([this](const std::exception& E) { OnException(E); });

  // With interval 0 the timer fires once per turn of the event loop while active. DrainRecords
  // stops it once no record is owed.
  FDrainTimer = new QTimer(this);
  FDrainTimer->setInterval(0);
  connect(FDrainTimer, &QTimer::timeout, this, [this] { DrainRecords(); });
  // Worker threads' synchronous calls and both event roads end on this window's queue.
  FSync = std::make_unique<TSyncCallRoad>([this] {
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(SyncCallEventType)));
  });
  TThread::SetSyncDispatcher(FSync->Dispatcher());
  // The first function handles one copied record on the GUI thread. The second posts
  // CallbackEventType, and event() counts each such event as one owed record.
  FCallbackSynchronizer = std::make_unique<TCallbackSynchronizer>(
      [this](std::unique_ptr<TEventRecord> R) { ZQCallback(std::move(R)); },
      [this] {
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(CallbackEventType)));
      });

  // A file log is installed only when asked for and none is in place yet, so an already installed
  // TClientLogFile is kept.
  if (FOptions.LogFile && !dynamic_cast<TClientLogFile*>(&GlobalLog()))
    SetGlobalLog(
        std::make_unique<TClientLogFile>(FOptions.DataDir + "ZQClient.log", DebugLogKinds(3),
                                         LogSet({llImportant, llAll, llUsefull, llProcedureInfo})));
  GlobalLog().Fmt(lkDebug, llImportant, "Startup", "Client version %1.%2.%3.%4", ClientVersion[0],
                  ClientVersion[1], ClientVersion[2], ClientVersion[3]);

  // Every record the client reports is copied into the synchronizer. The callback returns false
  // once that is gone.
  FClient = std::make_unique<TClient>(
      [this](const void* Data, int32_t Size) { return ClientCallback(Data, Size); },
      WindowClientOptions);

  // The toolbar, layout and menus look actions up by id, so actions come first. The toolbar
  // precedes the panels for Tab order, and the menus need FTree and the toolbar's show action.
  BuildActions();
  BuildToolbar();
  BuildLayout();
  BuildMenus();
  // The toolbar is first in the Tab order; the work starts in the tree.
  FTree->Widget()->setFocus();
  // SetDisconnectedState uses FStatus0, FTree and FInfo from BuildLayout, and it applies the
  // initial state to every action.
  FStatus1->clear();
  SetDisconnectedState();

  // The wave saver must exist first, because the sound object takes a pointer to it.
  FWaveSaver = std::make_unique<TWaveSaver>();
  FSound = std::make_unique<TLinuxSound>(FClient.get(), FWaveSaver.get(), FOptions.SoundFactory);
  // The I/O thread says which device the sound goes on on (a chosen headset unplugged and
  // back); posted, so that thread never waits for the window.
  FSound->SetDeviceNote([this](const std::string& Text) {
    // Text is captured by value, so the queued call owns its copy after the I/O thread's call
    // returns.
    QMetaObject::invokeMethod(
        this, [this, Text] { AddMessage(clBlue, false, Text); }, Qt::QueuedConnection);
  });
  // An open on this thread (start-up, the options) is told in order with its other lines;
  // the I/O thread's word is posted, so that thread never waits for the window.
  FSound->SetDeviceState([this](bool Working, const std::string& Reason) {
    if (QThread::currentThread() == thread())
      SoundStateChanged(Working, Reason);
    else
      QMetaObject::invokeMethod(
          this, [this, Working, Reason] { SoundStateChanged(Working, Reason); },
          Qt::QueuedConnection);
  });
  // Made after FSound, which it is given.
  FSoundNotifications =
      std::make_unique<TSoundNotifications>(22050, FSound.get(), 16, FOptions.ProgramDir);
  FKeyClient = std::make_unique<TClientKeyClient>(*FClient);
  // The notifier posts KeyEventType, and event() then runs the first function on this thread.
  // FKeyPress is checked because FormClose resets it while the road may still be delivering.
  FKeyRoad = std::make_unique<TKeyNotificationRoad>(
      [this] {
        if (FKeyPress)
          FKeyPress->ProcessKeyNotification();
      },
      [this] {
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(KeyEventType)));
      });
  // Key names come from the program's own X connection; the sampler opens its own on the
  // same display.
  _XDisplay* XDisplay = nullptr;
#if QT_CONFIG(xcb)
  // Only an X11 session yields a display. Under other platforms XDisplay stays null.
  if (auto* X11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
    XDisplay = X11->display();
#endif
  FKeyPress = std::make_unique<TLinuxKeyPress>(FKeyClient.get(), this, XDisplay);
  FKeyPress->SetKeyNotify(FKeyRoad->Notifier());

  // If anything in this block throws, the error is shown and creation goes on. A store that was
  // not made is made again below.
  try {
    FConfig = std::make_unique<TConfigFile>(FOptions.DataDir + "Orlavonix.Conf");
    // Must run before LoadSettings and before any save replaces the original file.
    KeepDamagedCopy(*FConfig);
    LoadSettings();
    // The X interceptor is used only when the key sampler is wanted and portal shortcuts are off
    // or have no portal session. The portal path below takes the other case.
    if (FOptions.KeySampler && !(FOptions.PortalShortcuts && PortalShortcutSession())) {
      FKeyPress->AssignInterceptor(1);
      WatchGlobalKeys(*this);
    }
    FClient->snd_SetLoopbackCodec(0);
    // The command socket exists only when a path was given. Its commands run through
    // ExecuteUtf8RemoteCommand.
    if (!FOptions.SocketPath.empty()) {
      FSocketCom = std::make_unique<TSocketCom>(
          [](const std::string& Command) { return ExecuteUtf8RemoteCommand(Command); },
          FOptions.SocketPath);
    }
  } catch (const std::exception& E) {
    GlobalLog().Fmt(lkError, llImportant, "TMainForm.FormCreate", "Exception %1: %2",
                    std::string(ExceptionClassName(E)), std::string(E.what()));
    FPrompts->ShowError(E.what());
  }
  // This second attempt is outside any try, so an exception from it leaves the constructor.
  if (!FConfig)
    FConfig = std::make_unique<TConfigFile>(FOptions.DataDir + "Orlavonix.Conf");
  // Needs FTree from BuildLayout and the settings store. Its menu entries go into both the player
  // context menu and the Players menu.
  FPlayerVolumes = std::make_unique<TPlayerVolumes>(*FClient, *FConfig, *FTree, this);
  FPlayerVolumes->AddToMenus({FPlayerMenu, Menu(muPlayers)});
  // Dialogs that act from the start (the sound settings pass the stored volumes on).
  FDialogs->Prepare(DialogContext());
  // Needs the Settings menu from BuildMenus for its options entry.
  FComforts = std::make_unique<TDesktopComforts>(*this, *FConfig);
  FComforts->AddOptionsMenu(*Menu(muSettings));
  // The complement of the interceptor condition above while the sampler is on: with a portal
  // session, shortcuts go through the desktop portal.
  if (FOptions.KeySampler && FOptions.PortalShortcuts && PortalShortcutSession())
    FComforts->StartPortalShortcuts();
  FSleep = std::make_unique<TSleepWatch>(
      TSleepWatch::THooks{[this] { LeaveForSleep(); }, [this] { ResumeAfterSleep(); }});

  try {
    FImageCache = std::make_unique<TImageCache>(FOptions.DataDir + "imagecache.ini");
    TRemoteProgramHooks Hooks;
    // Remote commands reach the window as client records, so they are handled in order with the
    // connection's own records.
    Hooks.PostRecord = [this](const void* Data, int32_t Size) { ClientCallback(Data, Size); };
    Hooks.Quit = [this] { Quit(); };
    Hooks.DisconnectEnabled = [this] { return FActions.Enabled(acDisconnect); };
    Hooks.ToggleInputMuted = [this] { ToggleInputMute(); };
    Hooks.ToggleOutputMuted = [this] { ToggleOutputMute(); };
    Hooks.SetTalkHeld = [this](bool Held) { SetTalkHeld(Held); };
    FRemote = std::make_unique<TClientRemoteProgram>(*FClient, std::move(Hooks));
    // Registered globally; FormDestroy clears it before freeing FRemote.
    SetRemoteProgram(FRemote.get());
    // Start-up parameters are handled as a record, so they run from the event loop after
    // construction and in order with other records.
    if (!FOptions.Args.empty()) {
      TKindOnlyRecord R = MakeKindOnlyRecord(cb_StartupParameters);
      ClientCallback(&R, sizeof R);
    }
  } catch (const std::exception& E) {
    // Without these the program cannot run: main ends it with exit code 1.
    GlobalLog().Fmt(lkError, llImportant, "TMainForm.FormCreate", "Exception %1: %2",
                    std::string(ExceptionClassName(E)), std::string(E.what()));
    FPrompts->ShowError(E.what());
    FFailed = true;
    return;
  }
  // Skipped when creation failed above, since that path returns first.
  if (FOptions.UpdateCheck)
    StartUpdateCheck();
}

void TMainForm::BuildLayout() {
  // The default size. LoadSettings may replace it with the stored geometry.
  resize(485, 538);
  QFont F("helvetica");
  F.setPixelSize(12);
  setFont(F);

  auto* Panel3 = new QWidget(this);
  Panel3->setObjectName("Panel3");
  auto* Layout3 = new QVBoxLayout(Panel3);
  Layout3->setContentsMargins(0, 0, 0, 0);
  // Splitter1 stacks the tree-and-info pane above the message pane. Splitter2 splits the upper
  // pane into the tree and the banner-plus-info column.
  FSplitter1 = new QSplitter(Qt::Vertical, Panel3);
  FSplitter1->setObjectName("Splitter1");
  Layout3->addWidget(FSplitter1);

  FPanel2 = new QWidget(FSplitter1);
  FPanel2->setObjectName("Panel2");
  // LoadSettings also uses 40 as the least size it gives the other pane.
  FPanel2->setMinimumHeight(40);
  auto* Layout2 = new QVBoxLayout(FPanel2);
  Layout2->setContentsMargins(0, 0, 0, 0);
  FSplitter2 = new QSplitter(Qt::Horizontal, FPanel2);
  FSplitter2->setObjectName("Splitter2");
  Layout2->addWidget(FSplitter2);

  FTree = new TChannelTree(FSplitter2);
  QTreeWidget* Tv = FTree->Widget();
  Tv->setMinimumWidth(40);
  Tv->setIndentation(19);
  Tv->setAccessibleName("Channels and players");

  auto* Panel4 = new QWidget(FSplitter2);
  Panel4->setObjectName("Panel4");
  auto* Layout4 = new QVBoxLayout(Panel4);
  Layout4->setContentsMargins(0, 0, 0, 0);
  Layout4->setSpacing(0);
  FHosterGFX = new QLabel(Panel4);
  FHosterGFX->setObjectName("picHosterGFX");
  FHosterGFX->setAccessibleName("Server banner");
  FHosterGFX->setAlignment(Qt::AlignCenter);
  FHosterGFX->setScaledContents(true);
  // 105 pixels until a banner arrives. ShowHosterImage then sets the height to the picture's
  // height, at most 80.
  FHosterGFX->setFixedHeight(105);
  FHosterGFX->hide();
  // The filter makes a click, Enter or Space on the banner open its link.
  FHosterGFX->installEventFilter(this);
  Layout4->addWidget(FHosterGFX);
  FInfo = new TInfoView(Panel4);
  FInfo->View()->setAccessibleName("Information");
  Layout4->addWidget(FInfo->View());
  FSplitter2->addWidget(Tv);
  FSplitter2->addWidget(Panel4);
  // 241 + 244 = 485, the default window width set above.
  FSplitter2->setSizes({241, 244});

  auto* Panel1 = new QWidget(FSplitter1);
  Panel1->setObjectName("Panel1");
  Panel1->setMinimumHeight(40);
  auto* Layout1 = new QVBoxLayout(Panel1);
  Layout1->setContentsMargins(0, 0, 0, 0);
  FMessages = new TMessageLog(Panel1);
  FMessages->View()->setAccessibleName("Messages");
  Layout1->setSpacing(2);
  Layout1->addWidget(FMessages->View());
  FChatLine = new TChatLine(Panel1);
  // The chat line sends straight to the client with colour 0. The message kind and target id come
  // from the chat target.
  FChatLine->Send = [this](const TChatTarget& Target, const std::string& Text) {
    // The message dialog's request, in the default colour.
    FClient->SendTextMessage(Text, 0, Target.MessageKind(), Target.Id);
  };
  Layout1->addWidget(FChatLine);
  // Tab walks the panels in reading order, from the toolbar (BuildToolbar) to the message box.
  setTabOrder(Tv, FHosterGFX);
  setTabOrder(FHosterGFX, FInfo->View());
  setTabOrder(FInfo->View(), FMessages->View());
  setTabOrder(FMessages->View(), FChatLine);
  FSplitter1->addWidget(FPanel2);
  FSplitter1->addWidget(Panel1);
  // The two panes start at 380 and 120 pixels, 500 of the window's 538.
  FSplitter1->setSizes({380, 120});
  setCentralWidget(Panel3);

  statusBar()->setObjectName("StatusBar");
  FStatus0 = new QLabel(this);
  FStatus0->setObjectName("StatusPanel0");
  FStatus0->setMinimumWidth(250);
  FStatus0->setAccessibleName("Connection state");
  FStatus1 = new QLabel(this);
  FStatus1->setObjectName("StatusPanel1");
  FStatus1->setMinimumWidth(100);
  FStatus1->setAccessibleName("Recording state");
  statusBar()->addWidget(FStatus0);
  statusBar()->addWidget(FStatus1);
  // Hidden until SoundStateChanged reports a failure, and hidden again when sound works once more.
  FSoundMark = new QToolButton(this);
  FSoundMark->setObjectName("StatusSound");
  FSoundMark->setText(tr("No sound"));
  FSoundMark->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  FSoundMark->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FSoundMark->setAutoRaise(true);
  FSoundMark->setFocusPolicy(Qt::StrongFocus);
  FSoundMark->setAccessibleName(tr("No sound"));
  FSoundMark->setVisible(false);
  // A click opens the Options dialog, but only while its action is enabled.
  connect(FSoundMark, &QToolButton::clicked, this, [this] {
    if (QAction* Options = FActionObjects[Options1]; Options && Options->isEnabled())
      Options->trigger();
  });
  statusBar()->addPermanentWidget(FSoundMark);

  FInfo->Reset();
  FMessages->ShowWelcome();

  connect(FTree, &TChannelTree::selectionChanged, this, [this] { SelectionChanged(); });
  // The channel id from the signal is ignored. The switch uses the current selection, and only
  // while switching is enabled.
  connect(FTree, &TChannelTree::switchRequested, this, [this](quint32) {
    if (FActions.Enabled(acSwitchChannel))
      SwitchToSelectedChannel();
  });
  // A drag-and-drop move goes straight to the server, with no check here.
  connect(FTree, &TChannelTree::moveRequested, this, [this](quint32 PlayerId, quint32 ChannelId) {
    FClient->PlayerMoveToChannel(PlayerId, ChannelId);
  });
  connect(FTree, &TChannelTree::contextMenuRequested, this,
          [this](int Kind, QPoint Pos) { ShowContextMenu(Kind, Pos); });
  // The tree asks for the own permissions in a channel through this function.
  FTree->SetPermissionsProvider([this](uint32_t ChannelId) {
    return OwnPermissionsFor(*FClient, static_cast<int32_t>(ChannelId));
  });
}

void TMainForm::BuildActions() {
  // One QAction per id, parented to the window and stored at its id's index in FActionObjects.
  for (int I = 0; I < ActionCount; ++I) {
    auto Id = static_cast<TActionId>(I);
    auto* A = new QAction(Q(CaptionOf(Id)), this);
    // The object name is also the key ActionIcon uses to find the icon.
    A->setObjectName(ActionName(Id));
    // Drawn from SVG at 1x and 2x, so a scaled screen shows them sharp.
    A->setIcon(ActionIcon(A->objectName()));
    A->setCheckable(IsCheckable(Id));
    // An exception from an action is reported through OnException instead of escaping through Qt's
    // signal.
    connect(A, &QAction::triggered, this, [this, Id] {
      try {
        RunAction(Id);
      } catch (const std::exception& E) {
        OnException(E);
      }
    });
    FActionObjects[static_cast<size_t>(I)] = A;
  }
  // Stop starts disabled. SetRecordingActions changes it when recording starts or stops.
  Action(mniStopRecording)->setEnabled(false);
}

void TMainForm::BuildMenus() {
  // Sep equals ActionCount, which is never a real action, so it can sit in the same id lists as a
  // separator.
  auto Fill = [this](QMenu* M, std::initializer_list<TActionId> Items) {
    for (TActionId Id : Items) {
      if (Id == Sep)
        M->addSeparator();
      else
        M->addAction(Action(Id));
    }
  };
  // Each entry gives the menu id, its caption and its items. The menu is stored at FMenus[id], so
  // ApplyActionStates can enable or disable whole menus.
  struct {
    TMenuId Id;
    const char* Caption;
    std::initializer_list<TActionId> Items;
  } Menus[] = {
      {muConnection,
       "Connec&tion",
       {acConnect, acQuickConnect, acDisconnect, Sep, acServerInfo, Sep, acQuit}},
      {muChannels,
       "&Channels",
       {acSwitchChannel, Sep, acCreateChannel, acCreateSubChannel, acEditChannel, acDeleteChannel,
        Sep, acSendTextMessageToChannel, acSendTextMessageToAll}},
      {muPlayers,
       "&Players",
       {acPlayerKick, acPlayerKickReason, acPlayerKickFromChannel, acPlayerBan, acPlayerMute, Sep,
        acPlayerConnectionInfo, Sep, acpcfChannelAdmin, acpcfAutoOps, acpcfAutoVoice, acpcfOps,
        acpcfVoice, Sep, acSendTextMessageToPlayer, Sep, acppServerAdmin, acppCanRegister,
        acppRegisteredRemove}},
      {muSelf,
       "&Self",
       {acpfAway, acpfInputMuted, acpfOutputMuted, acpfNoWhisper, acpfChannelCommander, Sep,
        acpfWantVoice, Sep, acPlayerRegister, acPlayerAdminRegister}},
      {muRecording, "&Recording", {mniStartRecording, mniStopRecording}},
      {muInfo, "&Info", {acServerInfo, acShowLocalConnectionInfo, acShowPermissions, acShowBans}},
      {muSettings, "S&ettings", {mniSoundSettings, mniKeySettings, Options1}},
      {muHelp, "&Help", {mniReadManual, mniWebsite, mniForum, mniFaq, Sep, mniAbout}},
  };
  menuBar()->setObjectName("MainMenu");
  for (const auto& M : Menus) {
    QMenu* Menu = menuBar()->addMenu(Q(M.Caption));
    Menu->setObjectName(MenuName(M.Id));
    Fill(Menu, M.Items);
    FMenus[static_cast<size_t>(M.Id)] = Menu;
  }
  // The context menus hold the same QAction objects as the menu bar, so one enabled or checked
  // state shows everywhere.
  FChannelMenu = new QMenu(this);
  FChannelMenu->setObjectName("puChannelMenu");
  Fill(FChannelMenu, {acSwitchChannel, Sep, acCreateChannel, acCreateSubChannel, acEditChannel,
                      acDeleteChannel, Sep, acSendTextMessageToChannel, acSendTextMessageToAll, Sep,
                      acConnect, acQuickConnect, acDisconnect, acQuit});
  FPlayerMenu = new QMenu(this);
  FPlayerMenu->setObjectName("puPlayer");
  Fill(FPlayerMenu,
       {acPlayerKick, acPlayerKickReason, acPlayerKickFromChannel, acPlayerBan, acPlayerMute, Sep,
        acPlayerConnectionInfo, Sep, acpcfChannelAdmin, acpcfAutoOps, acpcfAutoVoice, acpcfOps,
        acpcfVoice, Sep, acSendTextMessageToPlayer, Sep, acppServerAdmin, acppCanRegister,
        acppRegisteredRemove});
  // Moving a player by keyboard, beside the drag.
  auto* Move = new TMoveToChannel(*FTree, this);
  // The move entries go into the Players menu and the player context menu, placed by reference to
  // their Mute entries.
  Move->AddTo(Menu(muPlayers), Action(acPlayerMute));
  Move->AddTo(FPlayerMenu, Action(acPlayerMute));
  FServerMenu = new QMenu(this);
  FServerMenu->setObjectName("puMenu");
  Fill(FServerMenu,
       {acCreateChannel, Sep, acConnect, acQuickConnect, acDisconnect, acQuit, Sep, acServerInfo,
        Sep, acPlayerRegister, acPlayerAdminRegister, Sep, acSendTextMessageToAll});
  // The toolbar's show action is the last entry of the Settings menu.
  Menu(muSettings)->addAction(FToolbar->ShowAction());
}

// Made before the panels: Tab follows the order in which the window's parts were made, so
// its buttons come first in reading order and the message box leads back to them.
void TMainForm::BuildToolbar() {
  // Toolbar buttons take their QActions from the window by id, so they share state with the menus.
  FToolbar = new TWindowToolbar(this, [this](TActionId Id) { return Action(Id); });
  addToolBar(Qt::TopToolBarArea, FToolbar);
  // Changed can fire before the settings store exists, and then nothing is written.
  FToolbar->Changed = [this](bool Shown) {
    if (FConfig)
      WriteToolbarSettings(*FConfig, {Shown});
  };
}

void TMainForm::LoadSettings() {
  FMessages->SetMaxLines(ReadMessageLogSettings(*FConfig).MaxLines);
  FToolbar->SetShown(ReadToolbarSettings(*FConfig).Shown);
  std::optional<TMainFormSettings> M;
  // A failure here is only logged. The window keeps its defaults, because M stays empty.
  try {
    M = ReadMainFormSettings(*FConfig);
  } catch (const std::exception& E) {
    GlobalLog().Fmt(lkError, llImportant, "TMainForm.LoadSettings", "Exception %1: %2",
                    std::string(ExceptionClassName(E)), std::string(E.what()));
  }
  if (M) {
    FPlatformOption = M->PlatformOption;
    FBlockWhispersDefault = M->BlockWhispersDefault;
    // The default nickname keeps at most 29 bytes.
    FDefaultNickname = M->DefaultNickname.substr(0, 29);
    // A level outside 0 to 3 becomes 2; for example, a stored 7 reads as 2.
    FDebugLevel = M->DebugLevel >= 0 && M->DebugLevel <= 3 ? M->DebugLevel : 2;
    // For example, with a stored 520 and a window height of 538, the lower pane gets max(40, 18) =
    // 40.
    if (M->TreeAreaHeight > 0)
      FSplitter1->setSizes({M->TreeAreaHeight, std::max(40, height() - M->TreeAreaHeight)});
    if (M->TreeWidth > 0)
      FSplitter2->setSizes({M->TreeWidth, std::max(40, width() - M->TreeWidth)});
    // Maximised takes precedence. Otherwise the stored geometry is used only when both width and
    // height are positive.
    if (M->Maximised)
      setWindowState(windowState() | Qt::WindowMaximized);
    else if (M->Width > 0 && M->Height > 0)
      setGeometry(M->Left, M->Top, M->Width, M->Height);
  }

  // Unless the debug option is set, the stored level decides the file log: 0 disables it, and 1 to
  // 3 reopen it with that level's kinds and write a header.
  if (!FOptions.DebugOption) {
    if (auto* File = dynamic_cast<TClientLogFile*>(&GlobalLog())) {
      if (FDebugLevel == 0) {
        File->Disable();
      } else {
        File->SetOptions(DebugLogKinds(FDebugLevel), File->Levels());
        File->Open();
        File->WriteHeader();
      }
    }
  }

  // Never raises: a damaged section leaves both switches off.
  const TCleanVoiceSettings Clean = ReadCleanVoiceSettings(*FConfig);
  FSound->CleanVoice().SetEchoCancel(Clean.EchoCancel);
  FSound->CleanVoice().SetNoiseSuppression(Clean.NoiseSuppression);

  try {
    TSoundDeviceSettings D;
    if (auto Stored = ReadSoundDeviceSettings(*FConfig))
      D = *Stored;
    // The stored buffer size is always used. Kind and name come from the options unless no kind
    // was given.
    TSoundDeviceChoice Choice{FOptions.SoundKind, FOptions.SoundName, D.BufferSize};
    // A negative kind means none was given, so a default device is chosen from the settings and
    // the probe.
    if (FOptions.SoundKind < 0) {
      // A first start on a desktop without /dev/dsp takes the sound server instead.
      try {
        Choice = FOptions.SoundProbe ? ChooseDefaultSoundDevice(*FConfig, *FOptions.SoundProbe)
                                     : ChooseDefaultSoundDevice(*FConfig);
      } catch (const EConfigReadError& E) {
        // A damaged desktop choice: the device section still names a device.
        FPrompts->ShowError(E.what());
        Choice = {D.InputKind, D.InputDevice, D.BufferSize};
      }
    }
    // A device of kind 2 always opens with the flag off; other kinds use the stored flag.
    const bool Flag = Choice.Kind == 2 ? false : D.OpenFlag;
    FSound->SetBufferSize(Choice.BufferSize);
    // A failed open is only logged here.
    if (!FSound->OpenDevice(Choice.Kind, Choice.Name, Flag))
      GlobalLog().Fmt(lkWarning, llImportant, "TMainForm.LoadSettings",
                      "sound device %1 did not open", Choice.Name);
  } catch (const std::exception& E) {
    FPrompts->ShowError(E.what());
  }

  try {
    auto Sounds = ReadEventSoundSettings(*FConfig);
    if (Sounds) {
      // The volume is stored in tenths: a stored 10 becomes 1.0 and 5 becomes 0.5.
      FSound->SetSoundsVolume(static_cast<float>(Sounds->Volume) / 10.0f);
      // A stored file that is gone or damaged leaves its event silent; only the log says so.
      for (int32_t Event = 1; Event <= static_cast<int32_t>(Sounds->Files.size()); ++Event) {
        const std::string& File = Sounds->Files[static_cast<size_t>(Event - 1)];
        try {
          FSoundNotifications->LoadSound(Event, File, true);
        } catch (const std::exception& E) {
          GlobalLog().Fmt(lkDebug, llUsefull, "TMainForm.LoadSettings",
                          "event sound %1 (%2) left silent: %3", Event, File,
                          std::string(E.what()));
        }
      }
      // Sounds stay loaded when disabled, and only playing is switched off.
      if (Sounds->Disabled)
        FSoundNotifications->Disable();
    } else {
      // No stored section means the default sounds.
      FSoundNotifications->LoadDefaultSounds();
    }
    // Inside the same try as the sounds, so an exception from the sound section also skips loading
    // the key bindings.
    FKeyPress->LoadFromConfig(*FConfig);
  } catch (const std::exception& E) {
    FPrompts->ShowError(E.what());
  }

  try {
    if (auto B = ReadBandwidthSettings(*FConfig))
      FClient->SetBandwidth(B->Upload, B->Download);
    // The sound settings dialog keeps volume and talk mode; until it is opened the stored
    // values must still apply, or push-to-talk would not work at all.
    TVolumeSettings V;
    if (auto Stored = ReadVolumeSettings(*FConfig))
      V = *Stored;
    // Kept so that VolumeSliderPosition has a value while the sound dialog is closed.
    FOutputVolume = V.OutputVolume;
    // The same tenths scale as the event sounds: 15 gives 1.5.
    FClient->snd_SetVolume(static_cast<float>(V.OutputVolume) / 10.0f);
    FClient->snd_SetPushToTalk(V.PushToTalk);
    FClient->snd_SetVoxLevel(V.ActivationLevel);
    if (auto Dir = ReadRecordingDir(*FConfig))
      FRecordDir = *Dir;
  } catch (const std::exception& E) {
    GlobalLog().Fmt(lkError, llImportant, "TMainForm.LoadSettings", "Exception %1: %2",
                    std::string(ExceptionClassName(E)), std::string(E.what()));
  }
}

void TMainForm::StartUpdateCheck() {
  // A URL stored in the update-check section overrides the built-in one. With neither, no check is
  // made.
  std::string Url = NameValue(ReadUpdateCheckText(*FConfig), "VersionFileUrl");
  if (Url.empty())
    Url = FOptions.DefaultVersionUrl;
  if (Url.empty())
    return;
  // The answer comes back through OnVersionFile. FVersionGet holds the fetch until FormDestroy
  // frees it.
  FVersionGet = std::make_unique<TWebGet>(
      Url, [this](TWebGet& Get) { OnVersionFile(Get.Success(), Get.Text()); });
}

void TMainForm::OnVersionFile(bool Success, const std::string& Text) {
  // The section is read afresh, so it is written back even when the fetch failed.
  std::string Section = ReadUpdateCheckText(*FConfig);
  if (Success) {
    std::string Current = NameValue(Text, "linux client");
    // KnownLastVersion records the version already announced, so each new version is announced
    // once.
    if (VersionNoticeDue(Current, NameValue(Section, "KnownLastVersion"))) {
      FPrompts->ShowInfo(VersionNoticeText(Current));
      Section = SetNameValue(Section, "KnownLastVersion", Current);
    }
  }
  // Written and saved whether or not the fetch succeeded.
  WriteUpdateCheckText(*FConfig, Section);
  FConfig->Save();
}

// ---- Closing ----

void TMainForm::closeEvent(QCloseEvent* E) {
  // A close while the first one waits for the Disconnected sound: that one finishes the job.
  if (FCloseWaiting) {
    E->ignore();
    return;
  }
  // With hide-on-close set, a close that is not a quit only hides the window. acQuit and Quit set
  // FQuitting first.
  if (!FQuitting && FComforts && FComforts->HideOnClose()) {
    hide();
    E->ignore();
    return;
  }
  // Runs before the event is accepted, so the disconnect and its sound happen while the window
  // still exists.
  FormClose();
  E->accept();
}

void TMainForm::FormClose() {
  // FClosing makes a later close skip the work here.
  if (FClosing)
    return;
  GlobalLog().Log(lkDebug, llImportant, "TMainForm.FormClose", "closing");
  // Only while connected: key input stops first so no key acts during teardown, then the
  // disconnect is made silently and its sound is played.
  if (FActions.Enabled(acDisconnect)) {
    FKeyRoad->Close();
    FKeyPress.reset();
    FSilentDisconnect = true;
    FClosing = true;
    FClient->Disconnect();
    // The menus are disabled for the close and pushed at once, so nothing can be started while the
    // wait runs.
    DisableMenusForClose(FActions);
    ApplyActionStates();
    FSoundNotifications->Play(esDisconnected);
    WaitForClosingSound();
  }
  // From here on event() drops client and key events.
  FClosing = true;
  FKeyRoad->Close();
}

// Waits at most 5 s for the Disconnected sound with the event loop running, so the window
// repaints and a desktop logout is answered. FClosing keeps client and key events out and
// FCloseWaiting further closes; socket commands are still answered.
void TMainForm::WaitForClosingSound() {
  QElapsedTimer Clock;
  Clock.start();
  QEventLoop Wait;
  QTimer Poll;
  // Every 50 ms the poll ends the wait once no sound plays or 5000 ms have passed, so the wait
  // lasts at most about 5 s.
  connect(&Poll, &QTimer::timeout, &Wait, [&] {
    if (!FSound->IsPlayingSounds() || Clock.elapsed() >= 5000)
      Wait.quit();
  });
  FCloseWaiting = true;
  Poll.start(50);
  // With no sound playing the loop never starts, and FCloseWaiting is cleared at once.
  if (FSound->IsPlayingSounds())
    Wait.exec();
  FCloseWaiting = false;
}

void TMainForm::FormDestroy() {
  if (FDestroyed)
    return;
  FDestroyed = true;
  FClosing = true;
  // The desktop extras and the sleep watch go first, so neither acts on parts freed below.
  FComforts.reset();
  FSleep.reset();
  try {
    SetRemoteProgram(nullptr);
    FRemote.reset();
    FPlayerVolumes.reset();
    // Workers waiting for the window (command socket, fetches) are let go first, so that
    // freeing them below cannot wait for a call this thread will never run.
    FSync->Shutdown();
    // The fetches and the command socket are freed only after FSync has let their waiting calls
    // go.
    FImageCache.reset();
    FHosterGet.reset();
    FVersionGet.reset();
    FKeyPress.reset();
    FSocketCom.reset();
    // The connection's threads post into the bridge: they stop before it goes.
    FClient->Shutdown();
    FCallbackSynchronizer.reset();
    GlobalLog().Log(lkDebug, llImportant, "TMainForm.FormDestroy",
                    "FCallbackSynchronizer.Free done");
    FSound.reset();
    GlobalLog().Log(lkDebug, llImportant, "TMainForm.FormDestroy", "FSound.Free; done");
    FSoundNotifications.reset();
    GlobalLog().Log(lkDebug, llImportant, "TMainForm.FormDestroy", "FSoundNotifications.Free done");
    FWaveSaver.reset();
    GlobalLog().Log(lkDebug, llImportant, "TMainForm.FormDestroy", "FWaveSaver.Free done");
    FKeyRoad.reset();
    FKeyClient.reset();
    FTree->Clear();
    FClient.reset();
    // Reads the geometry and splitter sizes, so it needs the widgets and the store alive, and it
    // runs before the store is saved.
    StoreMainFormSection();
    // No dialog sets the bound; the file shows it where it can be changed.
    WriteMessageLogSettings(*FConfig, {FMessages->MaxLines()});
    FConfig->Save();
    FConfig.reset();
  } catch (const std::exception& E) {
    GlobalLog().Fmt(lkError, llImportant, "TMainForm.FormDestroy", "Exception %1: %2",
                    std::string(ExceptionClassName(E)), std::string(E.what()));
  }
  // Worker threads' synchronous calls no longer reach this window after this point.
  TThread::SetSyncDispatcher(nullptr);
  SetMainFormWidget(nullptr);
  if (auto* App = TGuardedApplication::Instance())
    App->SetExceptionHandler(nullptr);
}

void TMainForm::OnException(const std::exception& E) {
  GlobalLog().Fmt(lkError, llImportant, "TMainForm.OnException", "Exception %1: %2",
                  std::string(ExceptionClassName(E)), std::string(E.what()));
  // After destruction the error is only logged.
  if (FDestroyed)
    return;
  // Shown from the event loop, never from inside the handler that failed.
  QMetaObject::invokeMethod(
      this, [this, Text = std::string(E.what())] { FPrompts->ShowError(Text); },
      Qt::QueuedConnection);
}

// ---- The roads ----

bool TMainForm::ClientCallback(const void* Data, int32_t Size) {
  // Returns false once the synchronizer is gone, so records posted late by threads are dropped.
  return FCallbackSynchronizer && FCallbackSynchronizer->PostCopy(Data, Size);
}

bool TMainForm::event(QEvent* E) {
  int Type = static_cast<int>(E->type());
  // Each event adds one owed record. While closing nothing is counted, and the copied records stay
  // in the synchronizer unhandled.
  if (Type == CallbackEventType) {
    // One wake-up per record; the record itself is handled by the next slice.
    if (!FClosing && FCallbackSynchronizer) {
      ++FOwedRecords;
      if (!FDrainTimer->isActive())
        FDrainTimer->start();
    }
    return true;
  }
  if (Type == KeyEventType) {
    // Dropped while closing, or once the key road is freed.
    if (!FClosing && FKeyRoad)
      FKeyRoad->DoIt();
    return true;
  }
  // Runs even while closing, so workers waiting on the window are still released.
  if (Type == SyncCallEventType) {
    RunSyncCalls();
    return true;
  }
  return QMainWindow::event(E);
}

void TMainForm::DrainRecords() {
  // One slice is 8 ms of work per turn of the event loop. With 500 records owed at about 1 ms
  // each, roughly 8 run per turn, and the timer brings the rest on later turns while the window
  // keeps repainting.
  constexpr auto Slice = std::chrono::milliseconds(8);
  auto Start = std::chrono::steady_clock::now();
  while (FOwedRecords > 0 && !FClosing && FCallbackSynchronizer) {
    --FOwedRecords;
    try {
      // Each call handles one record. An exception is reported and the drain moves on to the next
      // record.
      FCallbackSynchronizer->DoIt();
    } catch (const std::exception& E) {
      OnException(E);
    }
    // The clock is checked after each record, so every call handles at least one owed record.
    if (std::chrono::steady_clock::now() - Start >= Slice)
      break;
  }
  // The timer keeps running while records are still owed.
  if (FOwedRecords == 0 || FClosing)
    FDrainTimer->stop();
}

void TMainForm::RunSyncCalls() {
  if (FSync)
    FSync->RunPending();
}

size_t TMainForm::PendingEvents() const {
  return FCallbackSynchronizer ? FCallbackSynchronizer->Pending() : 0;
}

void TMainForm::ProcessPendingEvents() {
  // Queued events for this window are delivered first, so every waiting record is counted. The
  // drain then loops until none is owed, not just one slice.
  QCoreApplication::sendPostedEvents(this);
  while (FOwedRecords > 0 && !FClosing)
    DrainRecords();
}

// ---- Actions ----

void TMainForm::ApplyActionStates() {
  for (int I = 0; I < ActionCount; ++I) {
    auto Id = static_cast<TActionId>(I);
    QAction* A = Action(Id);
    // EffectiveEnabled combines the FActions state with what the open dialogs allow for that
    // action.
    A->setEnabled(EffectiveEnabled(FActions, Id, *FDialogs));
    if (A->isCheckable())
      A->setChecked(FActions.Checked(Id));
  }
  // Menus with no stored QMenu are skipped.
  for (int I = 0; I < MenuCount; ++I)
    if (QMenu* M = FMenus[static_cast<size_t>(I)])
      M->setEnabled(FActions.Menus[static_cast<size_t>(I)]);
  if (FToolbar)
    FToolbar->Apply(FActions, *FDialogs);
}

void TMainForm::FollowChatLine() {
  if (FChatLine && FClient)
    FChatLine->Follow(*FClient, *FTree);
}

void TMainForm::FollowTalkState() {
  if (!FToolbar || !FClient)
    return;
  // Talking counts only while connected, so a disconnected window always shows the not-talking
  // state.
  const bool Connected = FClient->State() == csConnected;
  FToolbar->SetTalkState(TrayStateOf(
      Connected, Connected && FClient->IsTalking(FClient->PlayerId()), FClient->InputMuted()));
}

QString TMainForm::StatusText(int Panel) const {
  return Panel == 0 ? FStatus0->text() : FStatus1->text();
}

// Resets the status, tree, banner, info and speaker list, then pushes the disconnected action
// state and refreshes the chat line and talk indicator.
void TMainForm::SetDisconnectedState() {
  FStatus0->setText("Disconnected");
  FTree->Clear();
  orlavonix::SetDisconnectedState(FActions);
  FHosterGFX->hide();
  FHosterGFX->clear();
  FBannerLinkUrl.clear();
  FInfo->Reset();
  FSpeakers.clear();
  ApplyActionStates();
  FollowChatLine();
  FollowTalkState();
}

void TMainForm::EnableConnectedMenus() {
  orlavonix::EnableConnectedMenus(FActions);
  ApplyActionStates();
}

void TMainForm::UpdateSelfActions() {
  TSelfState Self;
  Self.OwnFlags = FClient->PlayerFlags();
  int32_t Own = FClient->ChannelId();
  TChannelRecord C{};
  // A negative own channel, or a channel the client no longer knows, leaves the channel flags at
  // their defaults.
  if (Own >= 0 && FClient->GetChannel(static_cast<uint32_t>(Own), C))
    Self.OwnChannelFlags = C.Info.Flags;
  Self.OwnChannelPrivileges = FClient->ChannelPrivileges();
  Self.OwnChannelPermissions = OwnPermissionsFor(*FClient, Own);
  orlavonix::UpdateSelfActions(FActions, Self);
  ApplyActionStates();
}

void TMainForm::ApplyOwnFlags() {
  // Local muting follows the client's own mute state.
  FClient->snd_SetInputMuted(FClient->InputMuted());
  FClient->snd_SetOutputMuted(FClient->OutputMuted());
  // A new flag set is sent to the server only when the helper returns one, based on the
  // block-whispers default and whether recording runs.
  if (auto Flags =
          orlavonix::ApplyOwnFlags(FClient->PlayerFlags(), FBlockWhispersDefault, Recording()))
    FClient->PlayerSetFlags(*Flags);
}

void TMainForm::SelectionChanged() {
  ShowSelectionInfo(*FInfo, *FTree, *FClient);
  FollowChatLine();
  // The info view and chat line follow every selection. The actions follow only while connected.
  if (FClient->State() != csConnected)
    return;
  ApplySelectionActions(FActions, SelectionActions(SelectionInputFor(*FClient, *FTree)));
  ApplyActionStates();
}

void TMainForm::ShowContextMenu(int Kind, const QPoint& GlobalPos) {
  // Any other kind, including the server node, gets the server menu.
  QMenu* M = Kind == static_cast<int>(TNodeKind::Channel)  ? FChannelMenu
             : Kind == static_cast<int>(TNodeKind::Player) ? FPlayerMenu
                                                           : FServerMenu;
  M->popup(GlobalPos);
}

TDialogContext TMainForm::DialogContext() {
  // Holds raw pointers to objects the window owns. It is rebuilt on each use, so a reset FKeyPress
  // shows up there as null.
  TDialogContext C;
  C.Client = FClient.get();
  C.Config = FConfig.get();
  C.Sound = FSound.get();
  C.SoundNotifications = FSoundNotifications.get();
  C.KeyPress = FKeyPress.get();
  C.ConnectInfo = &FConnectInfo;
  C.DefaultNickname = &FDefaultNickname;
  C.Connect = [this](bool Silent) { return Connect(Silent); };
  C.SettingsProgram = this;
  return C;
}

bool TMainForm::SelectedChannel(uint32_t& Id) {
  if (FTree->SelectedKind() != TNodeKind::Channel)
    return false;
  int32_t Sel = FTree->SelectedId();
  TChannelRecord C{};
  // A channel node whose channel the client no longer knows returns false, and Id is left
  // unchanged.
  if (Sel == NoNodeId || !FClient->GetChannel(static_cast<uint32_t>(Sel), C))
    return false;
  Id = static_cast<uint32_t>(Sel);
  return true;
}

bool TMainForm::SelectedPlayer(uint32_t& Id) {
  if (FTree->SelectedKind() != TNodeKind::Player)
    return false;
  int32_t Sel = FTree->SelectedId();
  TPlayerRecord P{};
  // The same check as SelectedChannel, for player nodes.
  if (Sel == NoNodeId || !FClient->GetPlayer(static_cast<uint32_t>(Sel), P))
    return false;
  Id = static_cast<uint32_t>(Sel);
  return true;
}

void TMainForm::SwitchToSelectedChannel() {
  uint32_t Id;
  if (!SelectedChannel(Id))
    return;
  TChannelRecord C{};
  FClient->GetChannel(Id, C);
  std::string Password;
  // A password is asked only when the channel has the password flag and neither the server-wide
  // (-1) nor the channel's own permissions allow joining without one.
  if ((C.Info.Flags & Bit(cfPassword)) &&
      !HasPermission(OwnPermissionsFor(*FClient, -1), pmJoinWithoutPassword) &&
      !HasPermission(OwnPermissionsFor(*FClient, static_cast<int32_t>(Id)),
                     pmJoinWithoutPassword)) {
    // A cancel aborts the switch. Without the prompt, an empty password is sent.
    if (!FPrompts->AskText("Need Password", "Enter Password For " + ChannelName(C.Info), Password,
                           true))
      return;
  }
  // At most 255 bytes of the password are sent.
  FClient->PlayerSwitchChannel(Id, Password.substr(0, 255));
}

void TMainForm::SendMessageDialog(const std::string& Title, uint8_t Kind, uint32_t Target) {
  std::string Text;
  uint32_t Colour = 0;
  // A cancelled dialog or an empty text sends nothing.
  if (FDialogs->ExecuteSendMessage(DialogContext(), Title, Text, Colour) && !Text.empty())
    FClient->SendTextMessage(Text, Colour, Kind, Target);
}

void TMainForm::ToggleChannelPrivilege(uint8_t Privilege) {
  uint32_t Id;
  if (!SelectedPlayer(Id))
    return;
  TPlayerRecord P{};
  FClient->GetPlayer(Id, P);
  // Tests bit Privilege of the player's channel privileges: privilege 2, for example, tests mask
  // 4.
  bool Has = (P.ChannelPrivileges & (1u << Privilege)) != 0;
  // Only revoking one's own channel admin right asks for confirmation.
  if (Has && Privilege == pcpAdmin && Id == FClient->PlayerId() &&
      !FPrompts->Confirm("Are you sure you want to revoke your OWN CA rights?"))
    return;
  FClient->PlayerSetChannelPrivilege(Id, Has ? grRevoke : grGrant, Privilege);
}

void TMainForm::ToggleOwnFlag(uint16_t Flag) {
  // The XOR flips only the given bit and sends the whole flag set.
  FClient->PlayerSetFlags(static_cast<uint16_t>(FClient->PlayerFlags() ^ Flag));
}

void TMainForm::SetPlayerVolumesEnabled(bool On) {
  if (FPlayerVolumes)
    FPlayerVolumes->SetEnabled(On);
}

void TMainForm::ToggleInputMute() {
  // Muting is set locally through the client's sound call, then the matching sound plays and the
  // menus, talk indicator and desktop extras follow.
  bool Muted = !FClient->InputMuted();
  FClient->snd_SetInputMuted(Muted);
  PlaySound(Muted ? esMicrophoneMuted : esMicrophoneActivated);
  UpdateSelfActions();
  FollowTalkState();
  if (FComforts)
    FComforts->Refresh();
}

void TMainForm::ToggleOutputMute() {
  bool Muted = !FClient->OutputMuted();
  FClient->snd_SetOutputMuted(Muted);
  PlaySound(Muted ? esSoundMuted : esSoundActivated);
  UpdateSelfActions();
  if (FComforts)
    FComforts->Refresh();
}

void TMainForm::RunAction(TActionId Id) {
  // Built once per action. A dialog run here sees the window's current objects.
  TDialogContext C = DialogContext();
  uint32_t Sel = 0;
  switch (Id) {
  case acConnect: {
    TConnectInfo Info = FConnectInfo;
    if (!FDialogs->ExecuteConnect(C, Info))
      return;
    FConnectInfo = Info;
    uint8_t S = FClient->State();
    // While connected, the new details wait in FPendingConnect and the disconnect goes ahead.
    // While idle, the connect is made at once. In any other state only the details are kept.
    if (S == csConnected) {
      FPendingConnect = true;
      RunAction(acDisconnect);
    } else if (S == csIdle) {
      Connect(false);
    }
    return;
  }
  case acQuickConnect:
    if (FDialogs->ExecuteQuickConnect(C, FConnectInfo))
      Connect(false);
    return;
  case acDisconnect:
    FClient->Disconnect();
    return;
  case acQuit:
    // FQuitting stops closeEvent from merely hiding the window.
    FQuitting = true;
    close();
    return;
  case acSwitchChannel:
    SwitchToSelectedChannel();
    return;
  case acCreateChannel: {
    // -1 asks for the server-wide permissions, used when creating a top-level channel.
    TPermissionSet P = OwnPermissionsFor(*FClient, -1);
    FDialogs->ExecuteChannelDialog(C, TChannelDialogMode::Create, 0,
                                   std::span<const uint8_t, 11>(P));
    return;
  }
  case acCreateSubChannel:
  case acEditChannel:
    if (SelectedChannel(Sel)) {
      TPermissionSet P = OwnPermissionsFor(*FClient, static_cast<int32_t>(Sel));
      FDialogs->ExecuteChannelDialog(
          C, Id == acEditChannel ? TChannelDialogMode::Edit : TChannelDialogMode::CreateSub, Sel,
          std::span<const uint8_t, 11>(P));
    }
    return;
  case acDeleteChannel:
    if (SelectedChannel(Sel) && FPrompts->Confirm("Are you sure you want to delete channel " +
                                                  FClient->GetChannelName(Sel) + "?"))
      FClient->ChannelDelete(Sel);
    return;
  case acSendTextMessageToChannel:
    // Channel messages use kind 1 with the channel id, messages to all use kind 0 with target 0,
    // and player messages use kind 2 with the player id.
    if (SelectedChannel(Sel))
      SendMessageDialog(FClient->GetChannelName(Sel), 1, Sel);
    return;
  case acSendTextMessageToAll:
    SendMessageDialog("All Channels", 0, 0);
    return;
  case acSendTextMessageToPlayer:
    if (SelectedPlayer(Sel))
      SendMessageDialog(FClient->GetPlayerNick(Sel), 2, Sel);
    return;
  case acPlayerKick:
    if (SelectedPlayer(Sel) &&
        FPrompts->Confirm("Are you sure you want to kick " + FClient->GetPlayerNick(Sel) + "?"))
      FClient->PlayerKickFromServer(Sel, "");
    return;
  case acPlayerKickReason:
  case acPlayerKickFromChannel:
    if (SelectedPlayer(Sel)) {
      std::string Reason;
      std::string Caption = "Kick player " + FClient->GetPlayerNick(Sel) +
                            (Id == acPlayerKickReason ? " from server" : " from channel");
      if (!FPrompts->AskText(Caption, "Enter kick reason", Reason))
        return;
      // At most 255 bytes of the reason are sent.
      Reason = Reason.substr(0, 255);
      if (Id == acPlayerKickReason)
        FClient->PlayerKickFromServer(Sel, Reason);
      else
        FClient->PlayerKickFromChannel(Sel, Reason);
    }
    return;
  case acPlayerBan:
    if (SelectedPlayer(Sel)) {
      // Banning oneself is refused before any prompt.
      if (Sel == FClient->PlayerId()) {
        FPrompts->ShowError("It's not smart to ban yourself!!");
        return;
      }
      std::string Reason;
      if (FPrompts->AskText("Ban Player", "Reason to ban " + FClient->GetPlayerNick(Sel) + ":",
                            Reason))
        FClient->PlayerBan(Sel, 0, Reason.substr(0, 255));
    }
    return;
  case acPlayerMute:
    // Selecting oneself does nothing. For anyone else, mute is set when the player is unmuted and
    // cleared otherwise.
    if (SelectedPlayer(Sel) && Sel != FClient->PlayerId()) {
      TPlayerRecord P{};
      FClient->GetPlayer(Sel, P);
      FClient->PlayerMutePlayer(Sel, P.Muted == 0);
    }
    return;
  case acPlayerConnectionInfo:
    if (SelectedPlayer(Sel))
      FClient->InfoRequestPlayerConnectionInfo(Sel);
    return;
  case acServerInfo:
    FClient->InfoRequestServerInfo();
    return;
  case acShowLocalConnectionInfo:
    FDialogs->ShowLocalConnection(C);
    return;
  case acShowPermissions:
    FDialogs->ShowPermissions(C);
    return;
  case acShowBans:
    FClient->InfoRequestBanIpList();
    return;
  case acpcfChannelAdmin:
    ToggleChannelPrivilege(pcpAdmin);
    return;
  case acpcfAutoOps:
    ToggleChannelPrivilege(pcpAutoOperator);
    return;
  case acpcfAutoVoice:
    ToggleChannelPrivilege(pcpAutoVoice);
    return;
  case acpcfOps:
    ToggleChannelPrivilege(pcpOperator);
    return;
  case acpcfVoice:
    ToggleChannelPrivilege(pcpVoiced);
    return;
  case acppServerAdmin:
  case acppCanRegister:
  case acppRegisteredRemove:
    if (SelectedPlayer(Sel)) {
      TPlayerRecord P{};
      FClient->GetPlayer(Sel, P);
      // Maps the action to the server privilege whose bit is tested below.
      uint8_t Priv = Id == acppServerAdmin   ? ppServerAdmin
                     : Id == acppCanRegister ? ppCanRegister
                                             : ppRegistered;
      bool Has = (P.PlayerPrivileges & (1u << Priv)) != 0;
      // Remove always sends a revoke, whether or not the bit is set.
      if (Id == acppRegisteredRemove) {
        FClient->PlayerSetPrivilege(Sel, grRevoke, Priv);
        return;
      }
      // Only revoking one's own server admin right asks for confirmation.
      if (Has && Id == acppServerAdmin && Sel == FClient->PlayerId() &&
          !FPrompts->Confirm("Are you sure you want to revoke your OWN SA rights?"))
        return;
      FClient->PlayerSetPrivilege(Sel, Has ? grRevoke : grGrant, Priv);
    }
    return;
  case acpfAway:
    ToggleOwnFlag(Bit(pfAway));
    return;
  case acpfNoWhisper:
    ToggleOwnFlag(Bit(pfNoWhisper));
    return;
  case acpfChannelCommander:
    ToggleOwnFlag(Bit(pfChannelCommander));
    return;
  case acpfInputMuted:
    ToggleInputMute();
    return;
  case acpfOutputMuted:
    ToggleOutputMute();
    return;
  case acpfWantVoice: {
    // When voice is already requested, the action clears the request flag. Otherwise it asks for a
    // reason and sends the request with at most 29 bytes of it.
    if (FClient->PlayerFlags() & Bit(pfWantVoice)) {
      ToggleOwnFlag(Bit(pfWantVoice));
      return;
    }
    std::string Reason;
    if (FPrompts->AskText("Request voice", "Give voice reason:", Reason))
      FClient->PlayerRequestVoice(Reason.substr(0, 29));
    // Runs whether or not the prompt was accepted.
    UpdateSelfActions();
    return;
  }
  case acPlayerRegister:
  case acPlayerAdminRegister: {
    std::string Login, Password;
    bool ServerAdmin = false;
    if (!FDialogs->ExecuteRegister(C, Id == acPlayerAdminRegister, Login, Password, ServerAdmin))
      return;
    if (Id == acPlayerRegister)
      FClient->PlayerRegister(Login, Password);
    else
      FClient->PlayerAdminRegister(Login, Password, ServerAdmin);
    return;
  }
  case acChangePassword:
    return;
  case mniStartRecording: {
    std::string File;
    // Nothing stored yet: the user data folder, never the working folder.
    if (!Recording() &&
        FPrompts->AskSaveFile(FRecordDir.empty() ? FOptions.DataDir : FRecordDir, File))
      StartRecording(File);
    return;
  }
  case mniStopRecording:
    StopRecording();
    return;
  case mniSoundSettings:
    FDialogs->ShowSoundSettings(C);
    return;
  case mniKeySettings:
    FDialogs->ShowKeyBindings(C);
    return;
  case Options1:
    FDialogs->ShowSettings(C);
    return;
  case mniReadManual:
    // Each help entry opens its link from the program folder's help links. OpenPage reports the
    // case where no browser is found.
    OpenPage(HelpLinksFor(FOptions.ProgramDir).Manual);
    return;
  case mniWebsite:
    OpenPage(HelpLinksFor(FOptions.ProgramDir).Website);
    return;
  case mniForum:
    OpenPage(HelpLinksFor(FOptions.ProgramDir).Forum);
    return;
  case mniFaq:
    OpenPage(HelpLinksFor(FOptions.ProgramDir).Faq);
    return;
  case mniAbout:
    FDialogs->ShowAbout(C);
    return;
  case ActionCount:
    return;
  }
}

void TMainForm::SoundStateChanged(bool Working, const std::string& Reason) {
  if (!FSound || !FSoundMark)
    return;
  const QString Device = QFile::decodeName(FSound->RequestedName().c_str());
  if (Working) {
    // A working report with no problem pending does nothing, so repeated good opens add no lines.
    if (FSoundProblem.isEmpty())
      return;
    FSoundProblem.clear();
    FSoundMark->setVisible(false);
    AddMessage(clBlue, false, ToWire(tr("Sound works again on %1.").arg(Device)));
    return;
  }
  // Reason is decoded from the local 8-bit encoding, as system error texts are.
  const QString Why = QString::fromLocal8Bit(Reason.c_str());
  // A device that failed to open leaves no devices; one that was lost keeps its pace.
  FSoundProblem = FSound->HasOutput()
                      ? tr("No sound: the sound device %1 was lost (%2).").arg(Device, Why)
                      : tr("No sound: the sound device %1 did not open (%2).").arg(Device, Why);
  const QString Tip = tr("%1 Click here or choose Settings, Options to pick another sound device.")
                          .arg(FSoundProblem);
  FSoundMark->setToolTip(Tip);
  FSoundMark->setAccessibleDescription(Tip);
  FSoundMark->setVisible(true);
  // The problem is also written to the message log in bold red. Connect writes it again after
  // clearing the log.
  AddMessage(clRed, true, ToWire(FSoundProblem));
}

void TMainForm::OpenPage(const std::string& Url) {
  // Falls back to a log entry and a red line in the messages.
  if (FPrompts->OpenURL(Url))
    return;
  GlobalLog().Fmt(lkWarning, llImportant, "TMainForm.OpenPage", "no web browser to open %1", Url);
  AddMessage(
      clRed, false,
      ToWire(tr("No web browser was found to open %1.").arg(QFile::decodeName(Url.c_str()))));
}

bool TMainForm::Recording() const {
  if (!FWaveSaver)
    return false;
  uint8_t S = FWaveSaver->State();
  // Starting counts as recording, so a second start is refused while the file opens.
  return S == TWaveSaver::wsStarting || S == TWaveSaver::wsRecording;
}

void TMainForm::StartRecording(const std::string& FileName) {
  try {
    // If the file cannot be created or recording cannot start, the error is shown and nothing else
    // changes.
    FWaveSaver->StartRecording(TFileStream::Create(FileName));
  } catch (const std::exception& E) {
    FPrompts->ShowError(E.what());
    return;
  }
  // The folder is remembered for the next prompt: rec/a.wav stores rec.
  FRecordDir = std::filesystem::path(FileName).parent_path().string();
  WriteRecordingDir(*FConfig, FRecordDir);
  SetRecordingActions(FActions, true);
  ApplyActionStates();
  FStatus1->setText("Recording...");
  // The recording flag is announced to the server only while connected.
  if (FClient->State() == csConnected)
    FClient->PlayerSetFlags(static_cast<uint16_t>(FClient->PlayerFlags() | Bit(pfRecording)));
}

void TMainForm::StopRecording() {
  FWaveSaver->StopRecording();
  SetRecordingActions(FActions, false);
  ApplyActionStates();
  FStatus1->clear();
  if (FClient->State() == csConnected)
    FClient->PlayerSetFlags(static_cast<uint16_t>(FClient->PlayerFlags() & ~Bit(pfRecording)));
}

// ---- Connecting ----

bool TMainForm::Connect(bool Silent) {
  // The reconnect window's attempt finds a connection made meanwhile (the user's, or a
  // CONNECT on the command socket): that is what it was for. Trying anyway would fail,
  // empty the log and drop the connect that is waiting for the idle state.
  if (Silent && FClient->State() != csIdle)
    return true;
  // An empty nickname takes the default nickname.
  if (FConnectInfo.GetNickname().empty())
    FConnectInfo.SetNickname(FDefaultNickname);
  std::string Address = FConnectInfo.GetServerAddress();
  FInfo->Reset();
  // The log is cleared on every attempt, silent or not.
  FMessages->Clear();
  AddMessage(clBlue, false, "Connecting to " + Address);
  // The log was just emptied; a sound problem is still worth its line.
  if (!FSoundProblem.isEmpty())
    AddMessage(clRed, true, ToWire(FSoundProblem));
  // Draws the log now instead of on the next turn of the event loop.
  FMessages->View()->repaint();
  int32_t Result;
  std::string ErrorText;
  try {
    // A port that cannot be read throws EConvertError, which gives result -14 with the error's
    // message.
    int32_t Port = PortOfAddress(Address);
    Result = FClient->Connect(
        HostOfAddress(Address), static_cast<uint16_t>(Port), FConnectInfo.GetNickname(),
        FConnectInfo.GetLoginName(), FConnectInfo.GetPassword(), FConnectInfo.GetChannel(),
        FConnectInfo.GetSubChannel(), FConnectInfo.GetChannelPassword(),
        FConnectInfo.Anonymous != 0, FConnectInfo.AllowServerNickname != 0, 0, ErrorText);
  } catch (const EConvertError& E) {
    Result = -14;
    ErrorText = E.Message();
  }
  // 0 is the only success. The server node is named and the silent flag remembered for this
  // connection.
  if (Result == 0) {
    ConnectAccepted(FActions);
    ApplyActionStates();
    FTree->SetServerNode(FClient->ServerName());
    FSilentDisconnect = Silent;
    return true;
  }
  // Any failure also drops a connect waiting for the idle state.
  FPendingConnect = false;
  std::string Text = ErrorCodeText(Result);
  if (!ErrorText.empty())
    Text += "\n" + ErrorText.substr(0, 255);
  AddMessage(clRed, true, Text);
  // Only attempts the user started play the error sound.
  if (!Silent)
    PlaySound(esError);
  return false;
}

void TMainForm::AddMessage(uint32_t Color, bool Bold, std::string_view Text) {
  FMessages->AddMessage(Color, Bold, Text);
}

void TMainForm::ShowHosterImage(const std::string& Url) {
  // Nothing is shown unless connected and a URL was given.
  if (FClient->State() != csConnected || Url.empty())
    return;
  // A cached file that loads is shown at once, with no fetch.
  std::string File = FImageCache->Lookup(Url);
  QPixmap Picture;
  if (!File.empty() && Picture.load(QFile::decodeName(File.c_str()))) {
    FHosterGFX->setPixmap(Picture);
    // The height is capped at 80: a 120-pixel banner is shown 80 high, and a 60-pixel one keeps
    // 60.
    FHosterGFX->setFixedHeight(std::min(Picture.height(), 80));
    FHosterGFX->setCursor(FBannerLinkUrl.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // A banner with a link is reached with Tab and opened with Enter, as a click does.
    FHosterGFX->setFocusPolicy(FBannerLinkUrl.empty() ? Qt::NoFocus : Qt::TabFocus);
    FHosterGFX->show();
    return;
  }
  // An earlier fetch is dropped before the new one starts.
  FHosterGet.reset();
  FHosterGet =
      std::make_unique<TImageWebGet>(Url, [this](TImageWebGet&, const std::vector<uint8_t>& Stream,
                                                 const std::string& Ext, const std::string& URL) {
        // Runs inside the fetch's synchronous call: the fetch object is freed later.
        if (FImageCache->Store(Stream, URL, Ext))
          QMetaObject::invokeMethod(
              this,
              [this, URL] {
                // Checks the cache again on the GUI thread. ShowHosterImage itself checks the
                // connection, so a banner that arrives after a disconnect stays hidden.
                if (!FImageCache->Lookup(URL).empty())
                  ShowHosterImage(URL);
              },
              Qt::QueuedConnection);
      });
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* E) {
  // A click on the banner is consumed even when it has no link.
  if (Watched == FHosterGFX && E->type() == QEvent::MouseButtonRelease) {
    if (FClient->State() == csConnected && !FBannerLinkUrl.empty())
      OpenPage(FBannerLinkUrl);
    return true;
  }
  if (Watched == FHosterGFX && E->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent*>(E)->key();
    // Return, Enter and Space act like a click. Other keys go on to the base class.
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Space) {
      if (FClient->State() == csConnected && !FBannerLinkUrl.empty())
        OpenPage(FBannerLinkUrl);
      return true;
    }
  }
  return QMainWindow::eventFilter(Watched, E);
}

void TMainForm::Quit() {
  FQuitting = true;
  // Queued, so the caller, such as a remote command, returns before the closing starts.
  QMetaObject::invokeMethod(
      this, [this] { CloseForQuit(); }, Qt::QueuedConnection);
}

// Quit ends the program whatever is open: each modal dialog closes as Cancel does (the
// connect dialog still saves its bookmarks), one per turn of the event loop so that its
// own loop has returned before the window closes.
void TMainForm::CloseForQuit() {
  // Rejects the active modal dialog and tries again on the next turn, until no modal dialog is
  // left.
  if (auto* D = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    D->reject();
    QMetaObject::invokeMethod(
        this, [this] { CloseForQuit(); }, Qt::QueuedConnection);
    return;
  }
  // FQuitting is set, so this close is not turned into a hide.
  close();
  // Windows left open (information windows) would keep the program running.
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W != this && W->isVisible() && qobject_cast<QDialog*>(W))
      W->close();
}

void TMainForm::ToggleOutputMuted() {
  ToggleOutputMute();
}

void TMainForm::ToggleInputMuted() {
  ToggleInputMute();
}

bool TMainForm::InputMuted() {
  return FClient->InputMuted();
}

bool TMainForm::TalkHeld() {
  return FClient->TalkHeld();
}

void TMainForm::SetTalkHeld(bool Held) {
  FClient->snd_SetTalkHeld(Held);
  FollowTalkState();
  if (FComforts)
    FComforts->Refresh();
}

// ---- TKeyProgram ----

namespace {
TActionId ToggleActionOf(TToggleAction A) {
  switch (A) {
  case TToggleAction::Away:
    return acpfAway;
  case TToggleAction::MuteMicrophone:
    return acpfInputMuted;
  case TToggleAction::MuteOutput:
    return acpfOutputMuted;
  case TToggleAction::BlockWhispers:
    return acpfNoWhisper;
  case TToggleAction::ChannelCommander:
    return acpfChannelCommander;
  }
  // Returns acpfAway for a value outside the enum.
  return acpfAway;
}
} // namespace

bool TMainForm::ToggleEnabled(TToggleAction A) {
  // The Self menu must be enabled as well as the action itself.
  return FActions.Menus[muSelf] && FActions.Enabled(ToggleActionOf(A));
}

void TMainForm::RunToggle(TToggleAction A) {
  RunAction(ToggleActionOf(A));
}

int TMainForm::VolumeSliderPosition() {
  int Position = 0;
  // An open sound dialog's slider takes precedence over the stored value.
  if (FDialogs->VolumePosition(Position))
    return Position;
  return FOutputVolume;
}

void TMainForm::SetVolumeSliderPosition(int Position) {
  // The position is clamped to 0 to 20 before either path. For example, 25 becomes 20 and sets
  // volume 2.0 when no dialog takes it.
  if (FDialogs->SetVolumePosition(std::clamp(Position, 0, 20)))
    return;
  FOutputVolume = std::clamp(Position, 0, 20);
  FClient->snd_SetVolume(static_cast<float>(FOutputVolume) / 10.0f);
}

void TMainForm::PostRecord(const void* Data, size_t Size) {
  // The size is narrowed to int32_t for the client callback.
  ClientCallback(Data, static_cast<int32_t>(Size));
}

void TMainForm::ShowError(const std::string& Message) {
  FPrompts->ShowError(Message);
}

} // namespace orlavonix

namespace orlavonix {

void TMainForm::SetDefaultGuestName(const std::string& Nick) {
  // Keeps at most 29 bytes, as LoadSettings does.
  FDefaultNickname = Nick.substr(0, 29);
}

void TMainForm::SetLogLevel(int32_t Level) {
  // Takes effect at the next start.
  FDebugLevel = std::clamp(Level, 0, 3);
}

void TMainForm::StoreMainFormSection() {
  TMainFormSettings M;
  M.PlatformOption = FPlatformOption;
  M.BlockWhispersDefault = FBlockWhispersDefault;
  M.DefaultNickname = FDefaultNickname;
  M.DebugLevel = FDebugLevel;
  QRect G = geometry();
  M.Left = G.left();
  M.Top = G.top();
  M.Width = G.width();
  M.Height = G.height();
  // value(0) gives 0 when the splitter has no sizes, and LoadSettings ignores a 0.
  M.TreeAreaHeight = FSplitter1->sizes().value(0);
  M.TreeWidth = FSplitter2->sizes().value(0);
  M.Maximised = isMaximized();
  // Writes to the store only; FormDestroy saves it afterwards.
  WriteMainFormSettings(*FConfig, M);
}

void TMainForm::AddErrorMessage(const std::string& Text) {
  AddMessage(clRed, true, Text);
}

std::vector<std::string> TMainForm::DesktopShortcutLines() {
  return FComforts ? FComforts->ShortcutLines() : std::vector<std::string>{};
}

bool TMainForm::CanConfigureDesktopShortcuts() {
  return FComforts && FComforts->PortalShortcuts() && FComforts->PortalShortcuts()->CanConfigure();
}

void TMainForm::ConfigureDesktopShortcuts() {
  if (CanConfigureDesktopShortcuts())
    FComforts->PortalShortcuts()->Configure();
}

int TMainForm::ColourSchemeChoice() const {
  return FComforts ? static_cast<int>(FComforts->Look().Options().Scheme) : 0;
}

void TMainForm::SetColourSchemeChoice(int Choice) {
  // Only choices 0 to 2 are accepted. Anything else, or missing desktop extras, leaves the look
  // unchanged.
  if (!FComforts || Choice < 0 || Choice > 2)
    return;
  TLookOptions O = FComforts->Look().Options();
  O.Scheme = static_cast<TSchemeChoice>(Choice);
  FComforts->Look().SetOptions(O);
}

int TMainForm::SpeechChoice() const {
  return FComforts ? static_cast<int>(FComforts->Look().Options().Speech) : 0;
}

void TMainForm::SetSpeechChoice(int Choice) {
  // The same 0 to 2 range as the colour scheme.
  if (!FComforts || Choice < 0 || Choice > 2)
    return;
  TLookOptions O = FComforts->Look().Options();
  O.Speech = static_cast<TSpeechMode>(Choice);
  FComforts->Look().SetOptions(O);
}

void TMainForm::ApplyLook(bool Dark) {
  // The light palette is captured on the first call, before a dark palette can replace it, so
  // switching back restores it.
  if (!FLightPalette)
    FLightPalette = QApplication::palette();
  QApplication::setPalette(Dark ? DarkPalette() : *FLightPalette);
  FTree->SetDark(Dark);
  FInfo->View()->SetDark(Dark);
  FMessages->View()->SetDark(Dark);
}

void TMainForm::Announce(const QString& Text) {
  // Ignored while closing or without the desktop extras.
  if (FComforts && !FClosing)
    FComforts->Look().Announce(Text);
}

std::vector<std::string> TMainForm::ChannelNames() {
  std::vector<std::string> Names;
  // Empty when not connected. Otherwise the names follow the tree's display order.
  if (FClient->State() != csConnected)
    return Names;
  for (uint32_t Id : FTree->ChannelsInDisplayOrder())
    Names.push_back(FClient->GetChannelName(Id));
  return Names;
}

} // namespace orlavonix
