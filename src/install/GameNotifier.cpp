/*
 * Forwards a folder path to Notifications::post under one fixed name.
 */
#include "install/GameNotifier.h"

#include "platform/Notifications.h"

namespace GameNotifier {

void post(const std::string& folderPath) { Notifications::post(std::string(name), folderPath); }

}  // namespace GameNotifier
