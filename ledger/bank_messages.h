// Every private message the bank pages, word for word. Numbers go in as the
// decimal text of whole credits (Format_Credits), hence "%s".
#pragma once

// Supplies the fixed replies and printf-style patterns for usage, limits, transaction results and
// outcomes settled later. Each %s consumes one text argument, so changing their number or order
// means changing the callers too.
const char USAGE_LINE[] = "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank";
const char LIMIT_LINE[] = "The current limit is: %s credits.";
const char BALANCE_LINE[] = "Your account balance is: %s credits";
const char NOT_ENOUGH_CREDITS[] = "You don't have enough credits!";
const char NICE_TRY[] = "Nice try ;)";
// Takes the balance first, then the limit: 1500 and 1000 give "Your balance of 1500 credits is
// over the currently limit of 1000 credits. " Swapped arguments would still format, but state the
// reverse.
const char OVER_LIMIT[] = "Your balance of %s credits is over the currently limit of %s credits. ";
const char MAXIMUM_DEPOSIT[] = "Your maximum deposit of %s credits will be made";
const char DEPOSIT_MADE[] = "Your deposit of %s credits will be made";
const char NEW_BALANCE[] = "Your new account balance is: %s credits";
const char NO_ACCOUNT[] = "You don't have an account yet. For more information type: !bank info";
const char WITHDRAWAL_MADE[] = "Your withdrawal of %s credits will be made";
const char BALANCE_IS_ZERO[] = "Your balance is 0 credits";
const char MAXIMUM_WITHDRAWAL[] = "Your maximum withdrawal of %s credits will be made";
const char NOT_IDENTIFIED[] = "The bank cannot identify you; no transaction was made.";
const char NOT_RECORDED[] = "The bank cannot record this transaction now; no credits were moved.";
// Promises neither outcome; one of the settled lines below reports it later. Adjacent literals
// join with nothing between, so the first piece must end in a space.
const char DEPOSIT_UNKNOWN[] =
    "The bank cannot tell yet whether your deposit of %s credits was recorded; it will be "
    "settled at your next !bank command.";
const char WITHDRAWAL_UNKNOWN[] =
    "The bank cannot tell yet whether your withdrawal of %s credits was recorded; it will be "
    "settled at your next !bank command.";
const char BANK_NOT_AVAILABLE[] = "The bank is not available right now.";
// A transaction that answered unknown, settled at the player's next command.
const char DEPOSIT_SETTLED_RECORDED[] = "Your deposit of %s credits was recorded.";
const char DEPOSIT_SETTLED_NOT_RECORDED[] =
    "Your deposit of %s credits was not recorded; the credits were given back.";
// Unlike a deposit, whose credits are taken up front and returned on failure, an uncertain
// withdrawal hands credits over only once it is known to be recorded.
const char WITHDRAWAL_SETTLED_RECORDED[] =
    "Your withdrawal of %s credits was recorded; the credits were given to you.";
const char WITHDRAWAL_SETTLED_NOT_RECORDED[] =
    "Your withdrawal of %s credits was not recorded; your balance is unchanged.";
