/*
 * Spells one two-row sprite's paired arrays in differing C styles.
 */
#include "sprites.h"
/* the tank */
extern const uint16_t SDtank[];
#if 0
// Were this group read, SDtank would count as defined twice.
unsigned short SDtank[]={0x0001};
#endif
const uint16_t PROGMEM SDtank[2] = {
  0x8001, 0X00FF, // rows
};
static const unsigned short int SLtank[] __attribute__((aligned(2))) = { 1u, 0b1, };
