#include "ui/mnuproc.h"

#include "ui/about.h"
#include "ui/compopt.h"
#include "ui/menu_resource.h"
#include "ui/wfmain.h"

namespace corvane::ui {

void ProcMenuItem(FrameWindow& frame, int command) {
  switch (command) {
    case kCmdExit:
      frame.close();  // as the system menu's Close: the frame and its windows go
      break;
    case kCmdCompressFactor:
      CompOption(frame.client(), frame.state());
      break;
    case kCmdAbout:
      About(frame.client());
      break;
    case kCmdOpen:
    case kCmdSaveAs:
    case kCmdCascade:
    case kCmdTile:
    case kCmdArrangeIcons:
    case kCmdCloseAll:
      break;  // these work on image windows, which are not there yet
    default:
      break;
  }
}

}  // namespace corvane::ui
