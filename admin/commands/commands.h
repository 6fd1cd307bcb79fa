// Every bank-admin command's entry point, each in its own file; the command
// table (command_table.h) says which store each runs on.
#pragma once

#include "admin/context.h"

namespace admin {

int Show_Command(Context& context);
int Top_Command(Context& context);
int Stats_Command(Context& context);
int Change_Command(Context& context);  // set, give, take, move
int Check_Command(Context& context);
int Repair_Command(Context& context);
int History_Command(Context& context);
int Journal_Command(Context& context);       // it reads a file by path
int New_Identity_Command(Context& context);  // the directory's own file
int Handled_Command(Context& context);
int Unsettled_Command(Context& context);
int Settle_Command(Context& context);
int Import_Command(Context& context);
int Export_Command(Context& context);
int Init_Command(Context& context);
int Upgrade_Command(Context& context);

}  // namespace admin
