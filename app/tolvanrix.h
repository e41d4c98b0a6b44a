// The program's one module: its entry and its callbacks.
#pragma once

#include "ui_library.h"

namespace Tolvanrix {

int main(int argc, char *argv[]);
void KDTmp_NoErrorProc();

int panel_end(int panel, int event, void *callbackData, int eventData1, int eventData2);
int OnConnect(int panel, int control, int event, void *callbackData, int eventData1,
              int eventData2);
int OnSend(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int OnPolling(int panel, int control, int event, void *callbackData, int eventData1,
              int eventData2);
int OnDebug(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
void receiving(int portNo, int eventMask, void *callbackData);

// The table of external names the start-up code hands the engine.
extern const ExternalName external_names[];
extern const int external_name_count;
// What the engine needs to know of this module.
extern const ModuleDescription module_description;

} // namespace Tolvanrix
