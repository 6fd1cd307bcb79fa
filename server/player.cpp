// Player records as the plug-in sees them, and the identity look-ups.
#include "host/player.h"

#include "server/host_state.h"

cPlayer::cPlayer(int player_id, float money) : Player_Id(player_id), Money(money) {}

int cPlayer::Get_Id() const { return Player_Id; }

float cPlayer::Get_Money() const { return Money; }

void cPlayer::Set_Money(float money) { Money = money; }

namespace {

// The pointer leads into the player's own record, so it is good only while that player stays and
// the serial is unchanged. An unknown id and a player without a serial both give null.
const char* Serial_Hash_Of(int player_id) {
    standin::Player* player = standin::Host::Get().Find_Player(player_id);
    if (player == nullptr || !player->serial) return nullptr;
    return player->serial->c_str();
}

}  // namespace

const char* (*Get_Client_Serial_Hash)(int player_id) = Serial_Hash_Of;

// An unknown id gives an empty string, not null as the serial look-up does.
const char* Get_Player_Name_By_ID(int player_id) {
    standin::Player* player = standin::Host::Get().Find_Player(player_id);
    return player == nullptr ? "" : player->name.c_str();
}
