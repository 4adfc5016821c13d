>P1;my seq
Crambin, a plant seed protein
TTCCPSIVAR SNFNVCRLPG
TPEAICATYT*
>P1;second
Another title
MKVLAAGIHW*
