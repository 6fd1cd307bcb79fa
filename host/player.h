// Player identity and credits as the host keeps them.
#pragma once

#include "host/host_api.h"

class HOST_API cPlayer {
public:
    explicit cPlayer(int player_id, float money = 0.0f);

    int Get_Id() const;
    // The player's credits; 0 when the host keeps none for the player.
    float Get_Money() const;
    // Sets the player's credits to a new total.
    void Set_Money(float money);

private:
    int Player_Id;
    float Money;
};

// The player's client serial hash, or null when the host cannot give one.
// A variable holding a function, as the host framework exposes it.
extern HOST_API const char* (*Get_Client_Serial_Hash)(int player_id);

// The player's current name; used at once, never kept or released. Empty
// text for an unknown id.
HOST_API const char* Get_Player_Name_By_ID(int player_id);
