; Residue templates of the workbench (N-terminal ionic forms and 5' ends), made by
; tools/templates/make_residue_templates.py from gromacs-data (atoms, types,
; charges, impropers), pymol-data's helix_amber.pdb and refmac-dictionary's
; monomer library (geometry, bond orders). Do not edit: run the tool.
;
; [NAMES]KIND: A amino acid, N nucleotide; "*" hides a residue from the palettes.
; NAMES: ELEMENT MARKERS (NEIGHBOUR BOND ...) FORCEFIELD TYPE CHARGE [improper A B C D] ...
;   internal BOND-PARTNER LENGTH ANGLE-PARTNER ANGLE TORSION-PARTNER TORSION
; Markers: 1 N bonded to the previous residue, 2 C bonded to the next, 3 the
; open end of a chain; 4 P bonded to the previous nucleotide, 9 O3' to the next.

[ALA]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1414 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1414 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1997 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1997 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1997 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1997 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1997 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1997 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0962 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0962 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.0889 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.0889 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.59 CB -118.45
CB: C (CA s HB1 s HB2 s HB3 s) \
    amber CT -0.0597 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.0597 \
    charmm22 CT3 -0.27 \
    internal CA 1.5383 N 107.62 C -123.85
HB1 1HB: H (CB s) \
    amber HC 0.03 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.03 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.85 N -178.94
HB2 2HB: H (CB s) \
    amber HC 0.03 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.03 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.83 HB1 119.49
HB3 3HB: H (CB s) \
    amber HC 0.03 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.03 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 112.18 HB1 -120.33
C: C 23 (CA s O d +1 s) \
    amber C 0.6163 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6163 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5098 N 110.96 H1 180
O: O (C d) \
    amber O -0.5722 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5722 \
    charmm22 O -0.51 \
    internal C 1.2374 CA 122.05 +1 -179.3

[ARG]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1305 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1305 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2083 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2083 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2083 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2083 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2083 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2083 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT -0.0223 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT -0.0223 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1242 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1242 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.2 CB -119.12
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0118 \
    bio+ CT2 -0.18 \
    opls RCB -0.12 \
    amber94 CT 0.0118 \
    charmm22 CT2 -0.18 \
    internal CA 1.5527 N 108.94 C -123
HB2 2HB: H (CB s) \
    amber HC 0.0226 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0226 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.39 CG -123.86
HB3 3HB: H (CB s) \
    amber HC 0.0226 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0226 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.67 HB2 -114.03
CG: C (CB s HG2 s HG3 s CD s) \
    amber CT 0.0236 \
    bio+ CT2 -0.18 \
    opls CT -0.05 \
    amber94 CT 0.0236 \
    charmm22 CT2 -0.18 \
    internal CB 1.552 CA 114.95 N -167.88
HG2 2HG: H (CG s) \
    amber HC 0.0309 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0309 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 110.1 CD -122.42
HG3 3HG: H (CG s) \
    amber HC 0.0309 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0309 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 111 HG2 -116.03
CD: C (CG s HD2 s HD3 s NE s) \
    amber CT 0.0935 \
    bio+ CT2 0.2 \
    opls CT 0.19 \
    amber94 CT 0.0935 \
    charmm22 CT2 0.2 \
    internal CG 1.5342 CB 112.57 CA -178.77
HD2 2HD: H (CD s) \
    amber H1 0.0527 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0527 \
    charmm22 HA 0.09 \
    internal CD 1.09 CG 110.33 NE -120.97
HD3 3HD: H (CD s) \
    amber H1 0.0527 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0527 \
    charmm22 HA 0.09 \
    internal CD 1.09 CG 110.39 HD2 -118
NE: N (CD s HE s CZ s) \
    amber N2 -0.565 improper CD CZ NE HE \
    bio+ NC2 -0.7 \
    opls N2 -0.7 \
    amber94 N2 -0.565 improper CD CZ NE HE \
    charmm22 NC2 -0.7 \
    internal CD 1.4844 CG 108.36 CB -178.82
HE: H (NE s) \
    amber H 0.3592 \
    bio+ HC 0.44 \
    opls H3 0.44 \
    amber94 H 0.3592 \
    charmm22 HC 0.44 \
    internal NE 1.01 CD 117.26 CZ 179.99
CZ: C (NE s NH1 d NH2 s) \
    amber CA 0.8281 improper NE NH1 CZ NH2 \
    bio+ C 0.64 \
    opls CA2 0.64 \
    amber94 CA 0.8281 improper NE NH1 CZ NH2 \
    charmm22 C 0.64 \
    internal NE 1.3258 CD 125.53 CG 179.83
NH1: N (CZ d HH11 s HH12 s) \
    amber N2 -0.8693 improper CZ HH11 NH1 HH12 \
    bio+ NC2 -0.8 \
    opls N2 -0.8 \
    amber94 N2 -0.8693 improper CZ HH11 NH1 HH12 \
    charmm22 NC2 -0.8 \
    internal CZ 1.301 NE 124.33 CD 0.19
HH11 1HH1: H (NH1 s) \
    amber H 0.4494 \
    bio+ HC 0.46 \
    opls H3 0.46 \
    amber94 H 0.4494 \
    charmm22 HC 0.46 \
    internal NH1 1.01 CZ 113.07 NE 0.23
HH12 2HH1: H (NH1 s) \
    amber H 0.4494 \
    bio+ HC 0.46 \
    opls H3 0.46 \
    amber94 H 0.4494 \
    charmm22 HC 0.46 \
    internal NH1 1.01 CZ 117.14 HH11 179.79
NH2: N (CZ s HH21 s HH22 s) \
    amber N2 -0.8693 improper CZ HH21 NH2 HH22 \
    bio+ NC2 -0.8 \
    opls N2 -0.8 \
    amber94 N2 -0.8693 improper CZ HH21 NH2 HH22 \
    charmm22 NC2 -0.8 \
    internal CZ 1.2861 NE 117.55 NH1 -179.94
HH21 1HH2: H (NH2 s) \
    amber H 0.4494 \
    bio+ HC 0.46 \
    opls H3 0.46 \
    amber94 H 0.4494 \
    charmm22 HC 0.46 \
    internal NH2 1.01 CZ 111.89 NE -0.03
HH22 2HH2: H (NH2 s) \
    amber H 0.4494 \
    bio+ HC 0.46 \
    opls H3 0.46 \
    amber94 H 0.4494 \
    charmm22 HC 0.46 \
    internal NH2 1.01 CZ 117.91 HH21 179.86
C: C 23 (CA s O d +1 s) \
    amber C 0.7214 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.7214 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5103 N 111.03 H1 180
O: O (C d) \
    amber O -0.6013 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.6013 \
    charmm22 O -0.51 \
    internal C 1.2288 CA 122 +1 -178.82

[ASN]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1801 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1801 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1921 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1921 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1921 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1921 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1921 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1921 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0368 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0368 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1231 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1231 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.45 CB -119.87
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT -0.0283 \
    bio+ CT2 -0.18 \
    opls NCB -0.12 \
    amber94 CT -0.0283 \
    charmm22 CT2 -0.18 \
    internal CA 1.5568 N 109.46 C -122.58
HB2 2HB: H (CB s) \
    amber HC 0.0515 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0515 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 110.35 CG -124.36
HB3 3HB: H (CB s) \
    amber HC 0.0515 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0515 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.41 HB2 -114.24
CG: C (CB s OD1 d ND2 s) \
    amber C 0.5833 improper CB ND2 CG OD1 \
    bio+ CC 0.55 \
    opls NCG 0.5 \
    amber94 C 0.5833 improper CB ND2 CG OD1 \
    charmm22 CC 0.55 \
    internal CB 1.5318 CA 116.97 N -56.98
OD1: O (CG d) \
    amber O -0.5744 \
    bio+ O -0.55 \
    opls O -0.5 \
    amber94 O -0.5744 \
    charmm22 O -0.55 \
    internal CG 1.2218 CB 122.28 CA 100.51
ND2: N (CG s HD21 s HD22 s) \
    amber N -0.8634 improper CG HD21 ND2 HD22 \
    bio+ NH2 -0.62 \
    opls N -0.76 \
    amber94 N -0.8634 improper CG HD21 ND2 HD22 \
    charmm22 NH2 -0.62 \
    internal CG 1.3063 CB 118.75 OD1 -178.83
HD21 1HD2: H (ND2 s) \
    amber H 0.4097 \
    bio+ H 0.32 \
    opls H 0.38 \
    amber94 H 0.4097 \
    charmm22 H 0.32 \
    internal ND2 1.01 CG 112.31 CB 170.63
HD22 2HD2: H (ND2 s) \
    amber H 0.4097 \
    bio+ H 0.3 \
    opls H 0.38 \
    amber94 H 0.4097 \
    charmm22 H 0.3 \
    internal ND2 1.01 CG 117.01 HD21 -165.94
C: C 23 (CA s O d +1 s) \
    amber C 0.6163 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6163 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5097 N 110.98 H1 180
O: O (C d) \
    amber O -0.5722 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5722 \
    charmm22 O -0.51 \
    internal C 1.2295 CA 122.01 +1 -180

[ASP]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.0782 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.0782 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.22 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.22 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.22 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.22 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.22 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.22 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0292 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0292 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1141 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1141 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 106.62 CB -119.43
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT -0.0235 \
    bio+ CT2 -0.28 \
    opls DCB -0.22 \
    amber94 CT -0.0235 \
    charmm22 CT2 -0.28 \
    internal CA 1.5512 N 110.27 C -124.65
HB2 2HB: H (CB s) \
    amber HC -0.0169 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.0169 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.22 CG -121.71
HB3 3HB: H (CB s) \
    amber HC -0.0169 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.0169 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.09 HB2 -114.7
CG: C (CB s OD1 d OD2 s) \
    amber C 0.8194 improper CB OD1 CG OD2 \
    bio+ CC 0.62 \
    opls C_3 0.7 \
    amber94 C 0.8194 improper CB OD1 CG OD2 \
    charmm22 CC 0.62 \
    internal CB 1.536 CA 116.68 N -172.47
OD1: O (CG d) \
    amber O2 -0.8084 \
    bio+ OC -0.76 \
    opls O2 -0.8 \
    amber94 O2 -0.8084 \
    charmm22 OC -0.76 \
    internal CG 1.2219 CB 123.03 CA -140.15
OD2: O (CG s) \
    amber O2 -0.8084 \
    bio+ OC -0.76 \
    opls O2 -0.8 \
    amber94 O2 -0.8084 \
    charmm22 OC -0.76 \
    internal CG 1.3663 CB 112.8 OD1 178.94
C: C 23 (CA s O d +1 s) \
    amber C 0.5621 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.5621 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5095 N 111.03 H1 180
O: O (C d) \
    amber O -0.5889 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5889 \
    charmm22 O -0.51 \
    internal C 1.2708 CA 122 +1 -179.98

[CYS]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1325 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1325 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2023 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2023 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2023 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2023 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2023 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2023 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0927 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0927 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1411 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1411 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.32 CB -118.46
CB: C (CA s HB2 s HB3 s SG s) \
    amber CT -0.1195 \
    bio+ CT2 -0.11 \
    opls CCB 0.06 \
    amber94 CT -0.1195 \
    charmm22 CT2 -0.11 \
    internal CA 1.5414 N 108.55 C -124.05
HB2 2HB: H (CB s) \
    amber H1 0.1188 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.1188 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.45 SG -122
HB3 3HB: H (CB s) \
    amber H1 0.1188 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.1188 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.17 HB2 -118.1
SG: S (CB s HG s) \
    amber SH -0.3298 \
    bio+ S -0.23 \
    opls SH -0.335 \
    amber94 SH -0.3298 \
    charmm22 S -0.23 \
    internal CB 1.8068 CA 110.74 N -173.8
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5099 N 110.98 H1 180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.24 CA 122.01 +1 179.99
HG: H (SG s) \
    amber HS 0.1975 \
    bio+ HS 0.16 \
    opls HS 0.155 \
    amber94 HS 0.1975 \
    charmm22 HS 0.16 \
    internal SG 1.336 CB 96 CA 180

[CYX]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.2069 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.2069 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1815 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1815 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1815 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1815 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1815 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1815 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.1055 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.1055 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.0922 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.0922 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.32 CB -118.46
CB: C (CA s HB2 s HB3 s SG s) \
    amber CT -0.0277 \
    bio+ CT2 -0.1 \
    opls CCB 0.0975 \
    amber94 CT -0.0277 \
    charmm22 CT2 -0.1 \
    internal CA 1.5414 N 108.55 C -124.05
HB2 2HB: H (CB s) \
    amber H1 0.068 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.068 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.45 SG -122
HB3 3HB: H (CB s) \
    amber H1 0.068 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.068 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.17 HB2 -118.1
SG: S (CB s) \
    amber S -0.0984 \
    bio+ SM -0.08 \
    opls S -0.2175 \
    amber94 S -0.0984 \
    charmm22 SM -0.08 \
    internal CB 1.8068 CA 110.74 N -173.8
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5099 N 110.98 H1 180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.24 CA 122.01 +1 179.99

[GLN]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1493 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1493 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1996 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1996 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1996 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1996 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1996 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1996 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0536 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0536 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1015 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1015 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.76 CB -119.47
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0651 \
    bio+ CT2 -0.18 \
    opls QCB -0.12 \
    amber94 CT 0.0651 \
    charmm22 CT2 -0.18 \
    internal CA 1.5447 N 108.69 C -122.32
HB2 2HB: H (CB s) \
    amber HC 0.005 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.005 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.65 CG -123.14
HB3 3HB: H (CB s) \
    amber HC 0.005 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.005 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.83 HB2 -114.12
CG: C (CB s HG2 s HG3 s CD s) \
    amber CT -0.0903 \
    bio+ CT2 -0.18 \
    opls QCG -0.12 \
    amber94 CT -0.0903 \
    charmm22 CT2 -0.18 \
    internal CB 1.5648 CA 116.18 N -178.08
HG2 2HG: H (CG s) \
    amber HC 0.0331 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0331 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 110.17 CD -124.75
HG3 3HG: H (CG s) \
    amber HC 0.0331 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0331 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 110.28 HG2 -114.68
CD: C (CG s OE1 d NE2 s) \
    amber C 0.7354 improper CG NE2 CD OE1 \
    bio+ CC 0.55 \
    opls QCD 0.5 \
    amber94 C 0.7354 improper CG NE2 CD OE1 \
    charmm22 CC 0.55 \
    internal CG 1.5339 CB 119.15 CA -177.38
OE1: O (CD d) \
    amber O -0.6133 \
    bio+ O -0.55 \
    opls O -0.5 \
    amber94 O -0.6133 \
    charmm22 O -0.55 \
    internal CD 1.2214 CG 121.14 CB 177.79
NE2: N (CD s HE21 s HE22 s) \
    amber N -1.0031 improper CD HE21 NE2 HE22 \
    bio+ NH2 -0.62 \
    opls N -0.76 \
    amber94 N -1.0031 improper CD HE21 NE2 HE22 \
    charmm22 NH2 -0.62 \
    internal CD 1.309 CG 119.98 OE1 -178.75
HE21 1HE2: H (NE2 s) \
    amber H 0.4429 \
    bio+ H 0.32 \
    opls H 0.38 \
    amber94 H 0.4429 \
    charmm22 H 0.32 \
    internal NE2 1.01 CD 114.94 CG 175.93
HE22 2HE2: H (NE2 s) \
    amber H 0.4429 \
    bio+ H 0.3 \
    opls H 0.38 \
    amber94 H 0.4429 \
    charmm22 H 0.3 \
    internal NE2 1.01 CD 115 HE21 -172.78
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5102 N 110.99 H1 -180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2291 CA 121.97 +1 -179.93

[GLU]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.0017 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.0017 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2391 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2391 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2391 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2391 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2391 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2391 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0588 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0588 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1202 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1202 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.72 CB -119.09
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0909 \
    bio+ CT2 -0.18 \
    opls ECB -0.12 \
    amber94 CT 0.0909 \
    charmm22 CT2 -0.18 \
    internal CA 1.5546 N 108.48 C -122.55
HB2 2HB: H (CB s) \
    amber HC -0.0232 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.0232 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.68 CG -124.09
HB3 3HB: H (CB s) \
    amber HC -0.0232 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.0232 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.71 HB2 -112.65
CG: C (CB s HG2 s HG3 s CD s) \
    amber CT -0.0236 \
    bio+ CT2 -0.28 \
    opls CT -0.22 \
    amber94 CT -0.0236 \
    charmm22 CT2 -0.28 \
    internal CB 1.5645 CA 117.3 N -69.56
HG2 2HG: H (CG s) \
    amber HC -0.0315 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.0315 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 110.15 CD -123.29
HG3 3HG: H (CG s) \
    amber HC -0.0315 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.0315 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 109.58 HG2 -114.09
CD: C (CG s OE1 d OE2 s) \
    amber C 0.8087 improper CG OE1 CD OE2 \
    bio+ CC 0.62 \
    opls C_3 0.7 \
    amber94 C 0.8087 improper CG OE1 CD OE2 \
    charmm22 CC 0.62 \
    internal CG 1.5305 CB 118.33 CA -177.18
OE1: O (CD d) \
    amber O2 -0.8189 \
    bio+ OC -0.76 \
    opls O2 -0.8 \
    amber94 O2 -0.8189 \
    charmm22 OC -0.76 \
    internal CD 1.224 CG 123 CB -11.5
OE2: O (CD s) \
    amber O2 -0.8189 \
    bio+ OC -0.76 \
    opls O2 -0.8 \
    amber94 O2 -0.8189 \
    charmm22 OC -0.76 \
    internal CD 1.362 CG 113.72 OE1 -179.94
C: C 23 (CA s O d +1 s) \
    amber C 0.5621 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.5621 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5102 N 111 H1 180
O: O (C d) \
    amber O -0.5889 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5889 \
    charmm22 O -0.51 \
    internal C 1.225 CA 121.98 +1 -179.98

[GLY]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.2943 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.2943 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1642 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1642 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1642 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1642 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1642 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1642 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA2 s HA3 s C s) \
    amber CT -0.01 \
    bio+ CT2 0.13 \
    opls CT_2 0.19 \
    amber94 CT -0.01 \
    charmm22 CT2 0.13
HA2 2HA: H (CA s) \
    amber HP 0.0895 \
    bio+ HB 0.09 \
    opls HC 0.06 \
    amber94 HP 0.0895 \
    charmm22 HB 0.09 \
    internal CA 1.09 N 110.23 C -121.14
HA3 3HA: H (CA s) \
    amber HP 0.0895 \
    bio+ HB 0.09 \
    opls HC 0.06 \
    amber94 HP 0.0895 \
    charmm22 HB 0.09 \
    internal CA 1.09 N 110.24 HA2 -117.72
C: C 23 (CA s O d +1 s) \
    amber C 0.6163 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6163 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5096 N 111.02 H1 180
O: O (C d) \
    amber O -0.5722 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5722 \
    charmm22 O -0.51 \
    internal C 1.2281 CA 122.01 +1 179.99

[HIS HIE HSE]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1472 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1472 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2016 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2016 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2016 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2016 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2016 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2016 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0236 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0236 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.138 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.138 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 107.69 CB -123.54
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0489 \
    bio+ CT2 -0.08 \
    opls HCB -0.005 \
    amber94 CT 0.0489 \
    charmm22 CT2 -0.08 \
    internal CA 1.5373 N 106.33 C -120.1
HB2 2HB: H (CB s) \
    amber HC 0.0223 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0223 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.18 CG -120.98
HB3 3HB: H (CB s) \
    amber HC 0.0223 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0223 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 112.17 HB2 -117.63
CG: C (CB s ND1 s CD2 d) \
    amber CC 0.174 improper ND1 CD2 CG CB \
    bio+ CPH1 0.22 \
    opls HCG2 -0.015 \
    amber94 CC 0.174 improper ND1 CD2 CG CB \
    charmm22 CPH1 0.22 \
    internal CB 1.5011 CA 112.3 N -175.25
ND1: N (CG s CE1 d) \
    amber NB -0.5579 \
    bio+ NR2 -0.7 \
    opls NB -0.49 \
    amber94 NB -0.5579 \
    charmm22 NR2 -0.7 \
    internal CG 1.3927 CB 125.86 CA -87.65
CE1: C (ND1 d HE1 s NE2 s) \
    amber CR 0.1804 improper ND1 NE2 CE1 HE1 \
    bio+ CPH2 0.25 \
    opls CR 0.295 \
    amber94 CR 0.1804 improper ND1 NE2 CE1 HE1 \
    charmm22 CPH2 0.25 \
    internal ND1 1.3459 CG 99.83 CB 179.79
HE1 1HE: H (CE1 s) \
    amber H5 0.1397 \
    bio+ HR1 0.13 \
    opls HA 0.115 \
    amber94 H5 0.1397 \
    charmm22 HR1 0.13 \
    internal CE1 1.08 ND1 117.54 NE2 179.76
NE2: N (CE1 s HE2 s CD2 s) \
    amber NA -0.2781 improper CE1 CD2 NE2 HE2 \
    bio+ NR1 -0.36 \
    opls NA -0.57 \
    amber94 NA -0.2781 improper CE1 CD2 NE2 HE2 \
    charmm22 NR1 -0.36 \
    internal CD2 1.371 CG 108 CB -179.94
HE2 2HE: H (NE2 s) \
    amber H 0.3324 \
    bio+ H 0.32 \
    opls H 0.42 \
    amber94 H 0.3324 \
    charmm22 H 0.32 \
    internal NE2 1.01 CD2 128.39 CE1 179.74
CD2: C (CG d NE2 s HD2 s) \
    amber CW -0.2349 improper CG NE2 CD2 HD2 \
    bio+ CPH1 -0.05 \
    opls CW 0.015 \
    amber94 CW -0.2349 improper CG NE2 CD2 HD2 \
    charmm22 CPH1 -0.05 \
    internal CG 1.3877 CB 122.66 ND1 -179.95
HD2 2HD: H (CD2 s) \
    amber H4 0.1963 \
    bio+ HR3 0.09 \
    opls HA 0.115 \
    amber94 H4 0.1963 \
    charmm22 HR3 0.09 \
    internal CD2 1.08 CG 124.57 NE2 -180
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5096 N 110.96 H1 -180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2406 CA 122 +1 -179.97

[HID HSD]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1542 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1542 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1963 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1963 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1963 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1963 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1963 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1963 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0964 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0964 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.0958 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.0958 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 111.55 CB -121.97
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0259 \
    bio+ CT2 -0.09 \
    opls HCB -0.005 \
    amber94 CT 0.0259 \
    charmm22 CT2 -0.09 \
    internal CA 1.5606 N 105.49 C -121.56
HB2 2HB: H (CB s) \
    amber HC 0.0209 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0209 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 110.61 CG -122.9
HB3 3HB: H (CB s) \
    amber HC 0.0209 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0209 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.39 HB2 -112.86
CG: C (CB s ND1 s CD2 d) \
    amber CC -0.0399 improper ND1 CD2 CG CB \
    bio+ CPH1 -0.05 \
    opls HCG 0.015 \
    amber94 CC -0.0399 improper ND1 CD2 CG CB \
    charmm22 CPH1 -0.05 \
    internal CB 1.5274 CA 116.51 N -118.87
ND1: N (CG s HD1 s CE1 d) \
    amber NA -0.3819 improper CG CE1 ND1 HD1 \
    bio+ NR1 -0.36 \
    opls NA -0.57 \
    amber94 NA -0.3819 improper CG CE1 ND1 HD1 \
    charmm22 NR1 -0.36 \
    internal CG 1.3807 CB 126.35 CD2 179.71
HD1 1HD: H (ND1 s) \
    amber H 0.3632 \
    bio+ H 0.32 \
    opls H 0.42 \
    amber94 H 0.3632 \
    charmm22 H 0.32 \
    internal ND1 1.01 CG 129.37 CE1 -176.5
CE1: C (ND1 d HE1 s NE2 s) \
    amber CR 0.2127 improper ND1 NE2 CE1 HE1 \
    bio+ CPH2 0.25 \
    opls CR 0.295 \
    amber94 CR 0.2127 improper ND1 NE2 CE1 HE1 \
    charmm22 CPH2 0.25 \
    internal ND1 1.3619 CG 100.7 CB 179.77
HE1 1HE: H (CE1 s) \
    amber H5 0.1385 \
    bio+ HR1 0.13 \
    opls HA 0.115 \
    amber94 H5 0.1385 \
    charmm22 HR1 0.13 \
    internal CE1 1.08 ND1 120.2 NE2 -179.24
NE2: N (CE1 s CD2 s) \
    amber NB -0.5711 \
    bio+ NR2 -0.7 \
    opls NB -0.49 \
    amber94 NB -0.5711 \
    charmm22 NR2 -0.7 \
    internal CD2 1.3885 CG 111.14 CB -179.93
CD2: C (CG d NE2 s HD2 s) \
    amber CV 0.1046 improper CG NE2 CD2 HD2 \
    bio+ CPH1 0.22 \
    opls CV -0.015 \
    amber94 CV 0.1046 improper CG NE2 CD2 HD2 \
    charmm22 CPH1 0.22 \
    internal CG 1.4041 CB 124.3 CA 90.9
HD2 2HD: H (CD2 s) \
    amber H4 0.1299 \
    bio+ HR3 0.1 \
    opls HA 0.115 \
    amber94 H4 0.1299 \
    charmm22 HR3 0.1 \
    internal CD2 1.08 CG 124.45 NE2 179.49
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5101 N 111.02 H1 -180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2401 CA 122.01 +1 -180

[HIP HSP]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.256 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.256 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1704 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1704 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1704 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1704 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1704 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1704 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0581 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0581 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1047 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1047 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 109.82 CB -122.44
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0484 \
    bio+ CT2 -0.05 \
    opls HCB2 -0.005 \
    amber94 CT 0.0484 \
    charmm22 CT2 -0.05 \
    internal CA 1.5647 N 105.37 C -121.66
HB2 2HB: H (CB s) \
    amber HC 0.0531 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0531 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 110.37 CG -123.97
HB3 3HB: H (CB s) \
    amber HC 0.0531 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0531 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.21 HB2 -111.66
CG: C (CB s ND1 s CD2 d) \
    amber CC -0.0236 improper ND1 CD2 CG CB \
    bio+ CPH1 0.19 \
    opls CX 0.215 \
    amber94 CC -0.0236 improper ND1 CD2 CG CB \
    charmm22 CPH1 0.19 \
    internal CB 1.5277 CA 117.08 N -118.82
ND1: N (CG s HD1 s CE1 d) \
    amber NA -0.151 improper CG CE1 ND1 HD1 \
    bio+ NR3 -0.51 \
    opls NA -0.54 \
    amber94 NA -0.151 improper CG CE1 ND1 HD1 \
    charmm22 NR3 -0.51 \
    internal CG 1.3866 CB 126.12 CA -89.42
HD1 1HD: H (ND1 s) \
    amber H 0.3821 \
    bio+ H 0.44 \
    opls H 0.46 \
    amber94 H 0.3821 \
    charmm22 H 0.44 \
    internal ND1 1.01 CG 128.88 CE1 -175.26
CE1: C (ND1 d HE1 s NE2 s) \
    amber CR -0.0011 improper ND1 NE2 CE1 HE1 \
    bio+ CPH2 0.32 \
    opls CR 0.385 \
    amber94 CR -0.0011 improper ND1 NE2 CE1 HE1 \
    charmm22 CPH2 0.32 \
    internal ND1 1.3665 CG 101.49 CB 179.78
HE1 1HE: H (CE1 s) \
    amber H5 0.2645 \
    bio+ HR2 0.18 \
    opls HA 0.115 \
    amber94 H5 0.2645 \
    charmm22 HR2 0.18 \
    internal CE1 1.08 ND1 120.49 NE2 -179.54
NE2: N (CE1 s HE2 s CD2 s) \
    amber NA -0.1739 improper CE1 CD2 NE2 HE2 \
    bio+ NR3 -0.51 \
    opls NA -0.54 \
    amber94 NA -0.1739 improper CE1 CD2 NE2 HE2 \
    charmm22 NR3 -0.51 \
    internal CD2 1.3938 CG 109.98 CB 179.95
HE2 2HE: H (NE2 s) \
    amber H 0.3921 \
    bio+ H 0.44 \
    opls H 0.46 \
    amber94 H 0.3921 \
    charmm22 H 0.44 \
    internal NE2 1.01 CD2 129.62 CE1 179.98
CD2: C (CG d NE2 s HD2 s) \
    amber CW -0.1433 improper CG NE2 CD2 HD2 \
    bio+ CPH1 0.19 \
    opls CX 0.215 \
    amber94 CW -0.1433 improper CG NE2 CD2 HD2 \
    charmm22 CPH1 0.19 \
    internal CG 1.4083 CB 124.28 ND1 -179.91
HD2 2HD: H (CD2 s) \
    amber H4 0.2495 \
    bio+ HR1 0.13 \
    opls HA 0.115 \
    amber94 H4 0.2495 \
    charmm22 HR1 0.13 \
    internal CD2 1.08 CG 124.11 NE2 179.5
C: C 23 (CA s O d +1 s) \
    amber C 0.7214 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.7214 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5096 N 110.99 H1 180
O: O (C d) \
    amber O -0.6013 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.6013 \
    charmm22 O -0.51 \
    internal C 1.2401 CA 121.96 +1 -179.99

[ILE]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.0311 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.0311 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2329 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2329 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2329 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2329 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2329 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2329 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0257 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0257 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1031 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1031 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 107.55 CB -118.61
CB: C (CA s HB s CG2 s CG1 s) \
    amber CT 0.1885 \
    bio+ CT1 -0.09 \
    opls ICB -0.06 \
    amber94 CT 0.1885 \
    charmm22 CT1 -0.09 \
    internal CA 1.5827 N 111.38 C -125.31
HB: H (CB s) \
    amber HC 0.0213 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0213 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 106.61 CG2 -117.86
CG2: C (CB s HG21 s HG22 s HG23 s) \
    amber CT -0.372 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.372 \
    charmm22 CT3 -0.27 \
    internal CB 1.5601 CA 112.82 N -176.38
HG21 1HG2: H (CG2 s) \
    amber HC 0.0947 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0947 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 113.23 CA -58.9
HG22 2HG2: H (CG2 s) \
    amber HC 0.0947 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0947 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 112.12 HG21 121.59
HG23 3HG2: H (CG2 s) \
    amber HC 0.0947 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0947 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 112.36 HG21 -117.94
CG1: C (CB s HG12 s HG13 s CD1 s) \
    amber CT -0.0387 \
    bio+ CT2 -0.18 \
    opls CT -0.12 \
    amber94 CT -0.0387 \
    charmm22 CT2 -0.18 \
    internal CB 1.5627 CA 114.61 CG2 124.28
HG12 2HG1: H (CG1 s) \
    amber HC 0.0201 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0201 \
    charmm22 HA 0.09 \
    internal CG1 1.09 CB 109.52 CD1 -119.58
HG13 3HG1: H (CG1 s) \
    amber HC 0.0201 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0201 \
    charmm22 HA 0.09 \
    internal CG1 1.09 CB 110.32 HG12 -114.4
CD1 CD: C (CG1 s HD11 s HD12 s HD13 s) \
    amber CT -0.0908 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.0908 \
    charmm22 CT3 -0.27 \
    internal CG1 1.5423 CB 115.87 CA 166.57
HD11 1HD1: H (CD1 s) \
    amber HC 0.0226 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0226 \
    charmm22 HA 0.09 \
    internal CD1 1.09 CG1 111.8 CB -56.28
HD12 2HD1: H (CD1 s) \
    amber HC 0.0226 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0226 \
    charmm22 HA 0.09 \
    internal CD1 1.09 CG1 112.55 HD11 120.94
HD13 3HD1: H (CD1 s) \
    amber HC 0.0226 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0226 \
    charmm22 HA 0.09 \
    internal CD1 1.09 CG1 111.23 HD11 -119.6
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5098 N 110.98 H1 -180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2401 CA 121.99 +1 -179.97

[LEU]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.101 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.101 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2148 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2148 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2148 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2148 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2148 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2148 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0104 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0104 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1053 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1053 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.43 CB -120.13
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT -0.0244 \
    bio+ CT2 -0.18 \
    opls LCB -0.12 \
    amber94 CT -0.0244 \
    charmm22 CT2 -0.18 \
    internal CA 1.5553 N 110.52 C -123.49
HB2 2HB: H (CB s) \
    amber HC 0.0256 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0256 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.52 CG -123.52
HB3 3HB: H (CB s) \
    amber HC 0.0256 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0256 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.64 HB2 -113.09
CG: C (CB s HG s CD1 s CD2 s) \
    amber CT 0.3421 \
    bio+ CT1 -0.09 \
    opls CT -0.06 \
    amber94 CT 0.3421 \
    charmm22 CT1 -0.09 \
    internal CB 1.5529 CA 118.06 N -176.44
HG: H (CG s) \
    amber HC -0.038 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.038 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 108.09 CD1 -117.56
CD1: C (CG s HD11 s HD12 s HD13 s) \
    amber CT -0.4106 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.4106 \
    charmm22 CT3 -0.27 \
    internal CG 1.5354 CB 110.1 CA 63.08
HD11 1HD1: H (CD1 s) \
    amber HC 0.098 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.098 \
    charmm22 HA 0.09 \
    internal CD1 1.09 CG 111.84 CB -57.83
HD12 2HD1: H (CD1 s) \
    amber HC 0.098 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.098 \
    charmm22 HA 0.09 \
    internal CD1 1.09 CG 112.31 HD11 120.55
HD13 3HD1: H (CD1 s) \
    amber HC 0.098 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.098 \
    charmm22 HA 0.09 \
    internal CD1 1.09 CG 111.6 HD11 -119.19
CD2: C (CG s HD21 s HD22 s HD23 s) \
    amber CT -0.4104 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.4104 \
    charmm22 CT3 -0.27 \
    internal CG 1.5372 CB 112.72 CD1 122.82
HD21 1HD2: H (CD2 s) \
    amber HC 0.098 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.098 \
    charmm22 HA 0.09 \
    internal CD2 1.09 CG 112.32 CB -56.16
HD22 2HD2: H (CD2 s) \
    amber HC 0.098 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.098 \
    charmm22 HA 0.09 \
    internal CD2 1.09 CG 111.2 HD21 120.25
HD23 3HD2: H (CD2 s) \
    amber HC 0.098 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.098 \
    charmm22 HA 0.09 \
    internal CD2 1.09 CG 111.97 HD21 -121.32
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.511 N 110.96 H1 180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2395 CA 121.93 +1 179.99

[LYS]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.0966 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.0966 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2165 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2165 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2165 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2165 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2165 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2165 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT -0.0015 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT -0.0015 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.118 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.118 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.39 CB -119.36
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0212 \
    bio+ CT2 -0.18 \
    opls KCB -0.12 \
    amber94 CT 0.0212 \
    charmm22 CT2 -0.18 \
    internal CA 1.5529 N 109.48 C -122.87
HB2 2HB: H (CB s) \
    amber HC 0.0283 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0283 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.6 CG -123.08
HB3 3HB: H (CB s) \
    amber HC 0.0283 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0283 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.73 HB2 -114.67
CG: C (CB s HG2 s HG3 s CD s) \
    amber CT -0.0048 \
    bio+ CT2 -0.18 \
    opls CT -0.12 \
    amber94 CT -0.0048 \
    charmm22 CT2 -0.18 \
    internal CB 1.5496 CA 113.45 N -176.93
HG2 2HG: H (CG s) \
    amber HC 0.0121 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0121 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 109.58 CD -124.37
HG3 3HG: H (CG s) \
    amber HC 0.0121 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0121 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 110.19 HG2 -115.57
CD: C (CG s HD2 s HD3 s CE s) \
    amber CT -0.0608 \
    bio+ CT2 -0.18 \
    opls CT -0.12 \
    amber94 CT -0.0608 \
    charmm22 CT2 -0.18 \
    internal CG 1.531 CB 114.89 CA -177.22
HD2 2HD: H (CD s) \
    amber HC 0.0633 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0633 \
    charmm22 HA 0.09 \
    internal CD 1.09 CG 109.79 CE -121.01
HD3 3HD: H (CD s) \
    amber HC 0.0633 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0633 \
    charmm22 HA 0.09 \
    internal CD 1.09 CG 109.73 HD2 -116.52
CE: C (CD s HE2 s HE3 s NZ s) \
    amber CT -0.0181 \
    bio+ CT2 0.21 \
    opls KCE 0.19 \
    amber94 CT -0.0181 \
    charmm22 CT2 0.21 \
    internal CD 1.534 CG 109.25 CB 177.09
HE2 2HE: H (CE s) \
    amber HP 0.1171 \
    bio+ HA 0.05 \
    opls HC 0.06 \
    amber94 HP 0.1171 \
    charmm22 HA 0.05 \
    internal CE 1.09 CD 111.16 NZ -121.09
HE3 3HE: H (CE s) \
    amber HP 0.1171 \
    bio+ HA 0.05 \
    opls HC 0.06 \
    amber94 HP 0.1171 \
    charmm22 HA 0.05 \
    internal CE 1.09 CD 110.5 HE2 -117.18
NZ: N (CE s HZ1 s HZ2 s HZ3 s) \
    amber N3 -0.3764 \
    bio+ NH3 -0.3 \
    opls KNZ2 -0.3 \
    amber94 N3 -0.3764 \
    charmm22 NH3 -0.3 \
    internal CE 1.4741 CD 109.4 CG 172.79
HZ1 1HZ: H (NZ s) \
    amber H 0.3382 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.3382 \
    charmm22 HC 0.33 \
    internal NZ 1.01 CE 111.32 CD 154.79
HZ2 2HZ: H (NZ s) \
    amber H 0.3382 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.3382 \
    charmm22 HC 0.33 \
    internal NZ 1.01 CE 110.67 HZ1 -117.82
HZ3 3HZ: H (NZ s) \
    amber H 0.3382 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.3382 \
    charmm22 HC 0.33 \
    internal NZ 1.01 CE 111.31 HZ1 120.02
C: C 23 (CA s O d +1 s) \
    amber C 0.7214 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.7214 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5098 N 111.01 H1 180
O: O (C d) \
    amber O -0.6013 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.6013 \
    charmm22 O -0.51 \
    internal C 1.2401 CA 122.09 +1 -180

[MET]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1592 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1592 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1984 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1984 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1984 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1984 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1984 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1984 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0221 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0221 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1116 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1116 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.62 CB -119.53
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0865 \
    bio+ CT2 -0.18 \
    opls MCB -0.12 \
    amber94 CT 0.0865 \
    charmm22 CT2 -0.18 \
    internal CA 1.5537 N 109.83 C -123.01
HB2 2HB: H (CB s) \
    amber HC 0.0125 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0125 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.3 CG -121.82
HB3 3HB: H (CB s) \
    amber HC 0.0125 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0125 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.86 HB2 -114.51
CG: C (CB s HG2 s HG3 s SD s) \
    amber CT 0.0334 \
    bio+ CT2 -0.14 \
    opls CT 0.048 \
    amber94 CT 0.0334 \
    charmm22 CT2 -0.14 \
    internal CB 1.5439 CA 115.89 N -62.67
HG2 2HG: H (CG s) \
    amber H1 0.0292 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0292 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 110.05 SD -120.43
HG3 3HG: H (CG s) \
    amber H1 0.0292 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0292 \
    charmm22 HA 0.09 \
    internal CG 1.09 CB 111.6 HG2 -118.26
SD: S (CG s CE s) \
    amber S -0.2774 \
    bio+ S -0.09 \
    opls S2 -0.335 \
    amber94 S -0.2774 \
    charmm22 S -0.09 \
    internal CG 1.8002 CB 109.79 CA -169.98
CE: C (SD s HE1 s HE2 s HE3 s) \
    amber CT -0.0341 \
    bio+ CT3 -0.22 \
    opls CT -0.013 \
    amber94 CT -0.0341 \
    charmm22 CT3 -0.22 \
    internal SD 1.7982 CG 98.5 CB -167.21
HE1 1HE: H (CE s) \
    amber H1 0.0597 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0597 \
    charmm22 HA 0.09 \
    internal CE 1.09 SD 111.02 CG -56.03
HE2 2HE: H (CE s) \
    amber H1 0.0597 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0597 \
    charmm22 HA 0.09 \
    internal CE 1.09 SD 110.51 HE1 -120.31
HE3 3HE: H (CE s) \
    amber H1 0.0597 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0597 \
    charmm22 HA 0.09 \
    internal CE 1.09 SD 110.35 HE1 120.12
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5101 N 110.96 H1 180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2399 CA 121.95 +1 180

[PHE]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1737 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1737 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1921 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1921 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1921 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1921 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1921 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1921 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0733 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0733 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1041 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1041 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.89 CB -120.62
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.033 \
    bio+ CT2 -0.18 \
    opls CT -0.005 \
    amber94 CT 0.033 \
    charmm22 CT2 -0.18 \
    internal CA 1.5593 N 110.07 C -120.52
HB2 2HB: H (CB s) \
    amber HC 0.0104 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0104 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.35 CG -123.29
HB3 3HB: H (CB s) \
    amber HC 0.0104 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0104 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.55 HB2 -112.75
CG: C (CB s CD1 s CD2 s) \
    amber CA 0.0031 improper CD1 CD2 CG CB \
    bio+ CA 0 \
    opls CA -0.115 \
    amber94 CA 0.0031 improper CD1 CD2 CG CB \
    charmm22 CA 0 \
    internal CB 1.5359 CA 116.41 N -179.22
CD1: C (CG s HD1 s CE1 s) \
    amber CA -0.1392 improper CG CE1 CD1 HD1 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.1392 improper CG CE1 CD1 HD1 \
    charmm22 CA -0.115 \
    internal CG 1.3993 CB 119.61 CD2 177.06
HD1 1HD: H (CD1 s) \
    amber HA 0.1374 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1374 \
    charmm22 HP 0.115 \
    internal CD1 1.08 CG 120.19 CE1 177.21
CE1: C (CD1 s HE1 s CZ s) \
    amber CA -0.1602 improper CD1 CZ CE1 HE1 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.1602 improper CD1 CZ CE1 HE1 \
    charmm22 CA -0.115 \
    internal CD1 1.3906 CG 120.3 CB -176.17
HE1 1HE: H (CE1 s) \
    amber HA 0.1433 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1433 \
    charmm22 HP 0.115 \
    internal CE1 1.08 CD1 119.72 CZ 178.92
CZ: C (CE1 s HZ s CE2 s) \
    amber CA -0.1208 improper CE1 CE2 CZ HZ \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.1208 improper CE1 CE2 CZ HZ \
    charmm22 CA -0.115 \
    internal CE2 1.3939 CD2 120.07 CG -0.23
HZ: H (CZ s) \
    amber HA 0.1329 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1329 \
    charmm22 HP 0.115 \
    internal CZ 1.08 CE2 120.11 CE1 -179.38
CE2: C (CZ s HE2 s CD2 s) \
    amber CA -0.1603 improper CZ CD2 CE2 HE2 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.1603 improper CZ CD2 CE2 HE2 \
    charmm22 CA -0.115 \
    internal CD2 1.3925 CG 120.12 CB 176.68
HE2 2HE: H (CE2 s) \
    amber HA 0.1433 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1433 \
    charmm22 HP 0.115 \
    internal CE2 1.08 CD2 119.85 CZ -179.23
CD2: C (CG s CE2 s HD2 s) \
    amber CA -0.1391 improper CG CE2 CD2 HD2 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.1391 improper CG CE2 CD2 HD2 \
    charmm22 CA -0.115 \
    internal CG 1.3965 CB 120.81 CA -98.13
HD2 2HD: H (CD2 s) \
    amber HA 0.1374 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1374 \
    charmm22 HP 0.115 \
    internal CD2 1.08 CG 120.22 CE2 -178.94
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5102 N 111 H1 180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2625 CA 122.02 +1 180

[PRO]A
N: N 1 (H2 s H3 s CD s CA s) \
    amber N3 -0.202 \
    bio+ NP -0.07 \
    opls N -0.2 \
    amber94 N3 -0.202 \
    charmm22 NP -0.07
H2 2H HN2 HT2: H (N s) \
    amber H 0.312 \
    bio+ HC 0.24 \
    opls H3 0.31 \
    amber94 H 0.312 \
    charmm22 HC 0.24 \
    internal N 1.01 CD 106.67 CA -121.53
H3 3H HN3 HT3: H (N s) \
    amber H 0.312 \
    bio+ HC 0.24 \
    opls H3 0.31 \
    amber94 H 0.312 \
    charmm22 HC 0.24 \
    internal N 1.01 H2 109.47 CD 115.06
CD: C (N s HD2 s HD3 s CG s) \
    amber CT -0.012 \
    bio+ CP3 0.16 \
    opls CT_3 0.17 \
    amber94 CT -0.012 \
    charmm22 CP3 0.16
HD2 2HD: H (CD s) \
    amber HP 0.1 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HP 0.1 \
    charmm22 HA 0.09 \
    internal CD 1.09 N 109.52 CG 117.87
HD3 3HD: H (CD s) \
    amber HP 0.1 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HP 0.1 \
    charmm22 HA 0.09 \
    internal CD 1.09 N 111.15 HD2 122.13
CG: C (CD s HG2 s HG3 s CB s) \
    amber CT -0.121 \
    bio+ CP2 -0.18 \
    opls CT -0.12 \
    amber94 CT -0.121 \
    charmm22 CP2 -0.18 \
    internal CD 1.5309 N 102.46 H2 -133.39
HG2 2HG: H (CG s) \
    amber HC 0.1 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.1 \
    charmm22 HA 0.09 \
    internal CG 1.09 CD 112.19 CB 121.47
HG3 3HG: H (CG s) \
    amber HC 0.1 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.1 \
    charmm22 HA 0.09 \
    internal CG 1.09 CD 109.44 HG2 121.86
CB: C (CG s HB2 s HB3 s CA s) \
    amber CT -0.115 \
    bio+ CP2 -0.18 \
    opls CT -0.12 \
    amber94 CT -0.115 \
    charmm22 CP2 -0.18 \
    internal CA 1.5356 N 101.9 C -120.92
HB2 2HB: H (CB s) \
    amber HC 0.1 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.1 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.99 CG -116.19
HB3 3HB: H (CB s) \
    amber HC 0.1 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.1 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 112.91 CG 122.41
CA: C (N s CB s HA s C s) \
    amber CT 0.1 \
    bio+ CP1 0.16 \
    opls CT_2 0.23 \
    amber94 CT 0.1 \
    charmm22 CP1 0.16 \
    internal N 1.4553 CD 114.94
HA: H (CA s) \
    amber HP 0.1 \
    bio+ HB 0.09 \
    opls HC 0.06 \
    amber94 HP 0.1 \
    charmm22 HB 0.09 \
    internal CA 1.09 N 110.44 CB -117.92
C: C 23 (CA s O d +1 s) \
    amber C 0.526 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.526 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5382 N 111.61 H2 -130.39
O: O (C d) \
    amber O -0.5 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5 \
    charmm22 O -0.51 \
    internal C 1.2314 CA 120.41 +1 -179.49

[SER]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1849 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1849 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1898 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1898 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1898 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1898 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1898 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1898 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0567 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0567 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.0782 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.0782 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 107.93 CB -118.61
CB: C (CA s HB2 s HB3 s OG s) \
    amber CT 0.2596 \
    bio+ CT2 0.05 \
    opls SCB 0.145 \
    amber94 CT 0.2596 \
    charmm22 CT2 0.05 \
    internal CA 1.5493 N 110.85 C -124.62
HB2 2HB: H (CB s) \
    amber H1 0.0273 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0273 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 111.22 OG -123.6
HB3 3HB: H (CB s) \
    amber H1 0.0273 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 0.0273 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.63 HB2 -115.55
OG: O (CB s HG s) \
    amber OH -0.6714 \
    bio+ OH1 -0.66 \
    opls SOG -0.683 \
    amber94 OH -0.6714 \
    charmm22 OH1 -0.66 \
    internal CB 1.4321 CA 112.9 N -69.65
HG: H (OG s) \
    amber HO 0.4239 \
    bio+ H 0.43 \
    opls HO 0.418 \
    amber94 HO 0.4239 \
    charmm22 H 0.43 \
    internal OG 0.96 CB 107.38 CA -63.07
C: C 23 (CA s O d +1 s) \
    amber C 0.6163 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6163 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.51 N 111.03 H1 180
O: O (C d) \
    amber O -0.5722 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5722 \
    charmm22 O -0.51 \
    internal C 1.231 CA 122.03 +1 179.98

[THR]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1812 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1812 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1934 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1934 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1934 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1934 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1934 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1934 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0034 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0034 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1087 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1087 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.42 CB -119.05
CB: C (CA s HB s CG2 s OG1 s) \
    amber CT 0.4514 \
    bio+ CT1 0.14 \
    opls TCB 0.205 \
    amber94 CT 0.4514 \
    charmm22 CT1 0.14 \
    internal CA 1.5663 N 110.53 C -123.2
HB: H (CB s) \
    amber H1 -0.0323 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 H1 -0.0323 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 108.36 CG2 -122.19
CG2: C (CB s HG21 s HG22 s HG23 s) \
    amber CT -0.2554 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.2554 \
    charmm22 CT3 -0.27 \
    internal CB 1.5446 CA 116.33 OG1 -118.91
HG21 1HG2: H (CG2 s) \
    amber HC 0.0627 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0627 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 112.12 CA 178.64
HG22 2HG2: H (CG2 s) \
    amber HC 0.0627 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0627 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 112.51 HG21 119.05
HG23 3HG2: H (CG2 s) \
    amber HC 0.0627 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0627 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 111.71 HG21 -120.44
OG1: O (CB s HG1 s) \
    amber OH -0.6764 \
    bio+ OH1 -0.66 \
    opls TOG1 -0.683 \
    amber94 OH -0.6764 \
    charmm22 OH1 -0.66 \
    internal CB 1.4215 CA 110.52 N -61.51
HG1 1HG: H (OG1 s) \
    amber HO 0.407 \
    bio+ H 0.43 \
    opls HO 0.418 \
    amber94 HO 0.407 \
    charmm22 H 0.43 \
    internal OG1 0.96 CB 106.13 CA 175.56
C: C 23 (CA s O d +1 s) \
    amber C 0.6163 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6163 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5094 N 111.02 H1 -180
O: O (C d) \
    amber O -0.5722 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5722 \
    charmm22 O -0.51 \
    internal C 1.2158 CA 122.01 +1 179.96

[TRP]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.1913 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.1913 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1888 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1888 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1888 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1888 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1888 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1888 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.0421 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.0421 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1162 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1162 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 109.08 CB -120.53
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0543 \
    bio+ CT2 -0.18 \
    opls WCB -0.12 \
    amber94 CT 0.0543 \
    charmm22 CT2 -0.18 \
    internal CA 1.5538 N 109.09 C -121.11
HB2 2HB: H (CB s) \
    amber HC 0.0222 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0222 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 110.25 CG -121.65
HB3 3HB: H (CB s) \
    amber HC 0.0222 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0222 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 110.07 HB2 -114.44
CG: C (CB s CD1 d CD2 s) \
    amber C* -0.1654 improper CD1 CG CB CD2 \
    bio+ CY -0.03 \
    opls C* 0.075 \
    amber94 C* -0.1654 improper CD1 CG CB CD2 \
    charmm22 CY -0.03 \
    internal CB 1.5313 CA 114.76 N -177.27
CD1: C (CG d HD1 s NE1 s) \
    amber CW -0.1788 improper CG NE1 CD1 HD1 \
    bio+ CA 0.035 \
    opls CW -0.115 \
    amber94 CW -0.1788 improper CG NE1 CD1 HD1 \
    charmm22 CA 0.035 \
    internal CG 1.4107 CB 125.63 CA -95.1
HD1 1HD: H (CD1 s) \
    amber H4 0.2195 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 H4 0.2195 \
    charmm22 HP 0.115 \
    internal CD1 1.08 CG 123.89 NE1 177.12
NE1: N (CD1 s HE1 s CE2 s) \
    amber NA -0.3444 improper CD1 CE2 NE1 HE1 \
    bio+ NY -0.61 \
    opls NA -0.57 \
    amber94 NA -0.3444 improper CD1 CE2 NE1 HE1 \
    charmm22 NY -0.61 \
    internal CD1 1.4089 CG 111.57 CB -176.33
HE1 1HE: H (NE1 s) \
    amber H 0.3412 \
    bio+ H 0.38 \
    opls H 0.42 \
    amber94 H 0.3412 \
    charmm22 H 0.38 \
    internal NE1 1.01 CD1 128.19 CE2 176.98
CE2: C (NE1 s CZ2 s CD2 d) \
    amber CN 0.1575 \
    bio+ CPT 0.13 \
    opls CN 0.13 \
    amber94 CN 0.1575 \
    charmm22 CPT 0.13 \
    internal CD2 1.4171 CG 107.88 CE3 178.51
CZ2: C (CE2 s HZ2 s CH2 d) \
    amber CA -0.271 improper CE2 CH2 CZ2 HZ2 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.271 improper CE2 CH2 CZ2 HZ2 \
    charmm22 CA -0.115 \
    internal CE2 1.4121 CD2 120 NE1 -179.28
HZ2 2HZ: H (CZ2 s) \
    amber HA 0.1589 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1589 \
    charmm22 HP 0.115 \
    internal CZ2 1.08 CE2 120.32 CH2 179.96
CH2: C (CZ2 d HH2 s CZ3 s) \
    amber CA -0.108 improper CZ2 CZ3 CH2 HH2 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.108 improper CZ2 CZ3 CH2 HH2 \
    charmm22 CA -0.115 \
    internal CZ3 1.4028 CE3 121.11 CD2 -0.54
HH2 2HH: H (CH2 s) \
    amber HA 0.1411 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1411 \
    charmm22 HP 0.115 \
    internal CH2 1.08 CZ3 119.42 CZ2 179.86
CZ3: C (CH2 s HZ3 s CE3 d) \
    amber CA -0.2034 improper CH2 CE3 CZ3 HZ3 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.2034 improper CH2 CE3 CZ3 HZ3 \
    charmm22 CA -0.115 \
    internal CE3 1.3954 CD2 118.39 CG 179.25
HZ3 3HZ: H (CZ3 s) \
    amber HA 0.1458 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1458 \
    charmm22 HP 0.115 \
    internal CZ3 1.08 CE3 119.37 CH2 -179.92
CE3: C (CZ3 d HE3 s CD2 s) \
    amber CA -0.2265 improper CZ3 CD2 CE3 HE3 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.2265 improper CZ3 CD2 CE3 HE3 \
    charmm22 CA -0.115 \
    internal CD2 1.4188 CG 131.52 CB -2.4
HE3 3HE: H (CE3 s) \
    amber HA 0.1646 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.1646 \
    charmm22 HP 0.115 \
    internal CE3 1.08 CD2 121.02 CZ3 179.97
CD2: C (CG s CE2 d CE3 s) \
    amber CB 0.1132 \
    bio+ CPT -0.02 \
    opls CB -0.055 \
    amber94 CB 0.1132 \
    charmm22 CPT -0.02 \
    internal CG 1.3785 CB 128.33 CD1 -175.21
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5097 N 110.98 H1 -180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2305 CA 121.98 +1 -179.98

[TYR]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.194 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.194 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.1873 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1873 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.1873 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1873 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.1873 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.1873 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT 0.057 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT 0.057 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.0983 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.0983 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.94 CB -121.33
CB: C (CA s HB2 s HB3 s CG s) \
    amber CT 0.0659 \
    bio+ CT2 -0.18 \
    opls CT -0.005 \
    amber94 CT 0.0659 \
    charmm22 CT2 -0.18 \
    internal CA 1.5571 N 110.88 C -120.01
HB2 2HB: H (CB s) \
    amber HC 0.0102 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0102 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.62 CG -122.41
HB3 3HB: H (CB s) \
    amber HC 0.0102 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0102 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 109.27 HB2 -112.68
CG: C (CB s CD1 s CD2 s) \
    amber CA -0.0205 improper CD1 CD2 CG CB \
    bio+ CA 0 \
    opls CA -0.115 \
    amber94 CA -0.0205 improper CD1 CD2 CG CB \
    charmm22 CA 0 \
    internal CB 1.5328 CA 116.66 N -179.71
CD1: C (CG s HD1 s CE1 s) \
    amber CA -0.2002 improper CG CE1 CD1 HD1 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.2002 improper CG CE1 CD1 HD1 \
    charmm22 CA -0.115 \
    internal CG 1.398 CB 120.67 CD2 -179.54
HD1 1HD: H (CD1 s) \
    amber HA 0.172 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.172 \
    charmm22 HP 0.115 \
    internal CD1 1.08 CG 120.37 CE1 -179.48
CE1: C (CD1 s HE1 s CZ s) \
    amber CA -0.2239 improper CD1 CZ CE1 HE1 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.2239 improper CD1 CZ CE1 HE1 \
    charmm22 CA -0.115 \
    internal CD1 1.3924 CG 120.11 CB 179.23
HE1 1HE: H (CE1 s) \
    amber HA 0.165 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.165 \
    charmm22 HP 0.115 \
    internal CE1 1.08 CD1 120.25 CZ -179.83
CZ: C (CE1 s OH s CE2 s) \
    amber C 0.3139 improper CE1 CE2 CZ OH \
    bio+ CA 0.11 \
    opls CA 0.15 \
    amber94 C 0.3139 improper CE1 CE2 CZ OH \
    charmm22 CA 0.11 \
    internal CE2 1.392 CD2 119.91 CG -0.09
OH: O (CZ s HH s) \
    amber OH -0.5578 \
    bio+ OH1 -0.54 \
    opls OH3 -0.585 \
    amber94 OH -0.5578 \
    charmm22 OH1 -0.54 \
    internal CZ 1.3666 CE2 119.97 CE1 179.76
HH: H (OH s) \
    amber HO 0.4001 \
    bio+ H 0.43 \
    opls HO 0.435 \
    amber94 HO 0.4001 \
    charmm22 H 0.43 \
    internal OH 0.96 CZ 108.44 CE2 0.03
CE2: C (CZ s HE2 s CD2 s) \
    amber CA -0.2239 improper CZ CD2 CE2 HE2 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.2239 improper CZ CD2 CE2 HE2 \
    charmm22 CA -0.115 \
    internal CD2 1.3923 CG 120.22 CB -179.31
HE2 2HE: H (CE2 s) \
    amber HA 0.165 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.165 \
    charmm22 HP 0.115 \
    internal CE2 1.08 CD2 119.46 CZ 179.59
CD2: C (CG s CE2 s HD2 s) \
    amber CA -0.2002 improper CG CE2 CD2 HD2 \
    bio+ CA -0.115 \
    opls CA -0.115 \
    amber94 CA -0.2002 improper CG CE2 CD2 HD2 \
    charmm22 CA -0.115 \
    internal CG 1.3977 CB 119.75 CA -108.55
HD2 2HD: H (CD2 s) \
    amber HA 0.172 \
    bio+ HP 0.115 \
    opls HA 0.115 \
    amber94 HA 0.172 \
    charmm22 HP 0.115 \
    internal CD2 1.08 CG 120.25 CE2 179.16
C: C 23 (CA s O d +1 s) \
    amber C 0.6123 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6123 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.51 N 110.99 H1 -180
O: O (C d) \
    amber O -0.5713 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5713 \
    charmm22 O -0.51 \
    internal C 1.2327 CA 122 +1 -179.97

[VAL]A
N: N 1 (H1 s H2 s H3 s CA s) \
    amber N3 0.0577 \
    bio+ NH3 -0.3 \
    opls N -0.3 \
    amber94 N3 0.0577 \
    charmm22 NH3 -0.3
H1 H 1H HN1 HT1: H (N s) \
    amber H 0.2272 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2272 \
    charmm22 HC 0.33 \
    internal N 1.01 CA 109.47
H2 2H HN2 HT2: H (N s) \
    amber H 0.2272 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2272 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 CA 120
H3 3H HN3 HT3: H (N s) \
    amber H 0.2272 \
    bio+ HC 0.33 \
    opls H3 0.33 \
    amber94 H 0.2272 \
    charmm22 HC 0.33 \
    internal N 1.01 H1 109.47 H2 120
CA: C (N s HA s CB s C s) \
    amber CT -0.0054 \
    bio+ CT1 0.21 \
    opls CT_2 0.25 \
    amber94 CT -0.0054 \
    charmm22 CT1 0.21
HA: H (CA s) \
    amber HP 0.1093 \
    bio+ HB 0.1 \
    opls HC 0.06 \
    amber94 HP 0.1093 \
    charmm22 HB 0.1 \
    internal CA 1.09 N 108.82 CB -119.62
CB: C (CA s HB s CG1 s CG2 s) \
    amber CT 0.3196 \
    bio+ CT1 -0.09 \
    opls VCB -0.06 \
    amber94 CT 0.3196 \
    charmm22 CT1 -0.09 \
    internal CA 1.5805 N 109.8 C -122.85
HB: H (CB s) \
    amber HC -0.0221 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC -0.0221 \
    charmm22 HA 0.09 \
    internal CB 1.09 CA 107.19 CG1 -118.92
CG1: C (CB s HG11 s HG12 s HG13 s) \
    amber CT -0.3129 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.3129 \
    charmm22 CT3 -0.27 \
    internal CB 1.5545 CA 116.31 N 172.28
HG11 1HG1: H (CG1 s) \
    amber HC 0.0735 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0735 \
    charmm22 HA 0.09 \
    internal CG1 1.09 CB 112.52 CA 59.55
HG12 2HG1: H (CG1 s) \
    amber HC 0.0735 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0735 \
    charmm22 HA 0.09 \
    internal CG1 1.09 CB 112.24 HG11 121.03
HG13 3HG1: H (CG1 s) \
    amber HC 0.0735 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0735 \
    charmm22 HA 0.09 \
    internal CG1 1.09 CB 112.43 HG11 -121.01
CG2: C (CB s HG21 s HG22 s HG23 s) \
    amber CT -0.3129 \
    bio+ CT3 -0.27 \
    opls CT -0.18 \
    amber94 CT -0.3129 \
    charmm22 CT3 -0.27 \
    internal CB 1.5479 CA 113.9 CG1 122.73
HG21 1HG2: H (CG2 s) \
    amber HC 0.0735 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0735 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 111.84 CA 55.06
HG22 2HG2: H (CG2 s) \
    amber HC 0.0735 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0735 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 111.79 HG21 118.75
HG23 3HG2: H (CG2 s) \
    amber HC 0.0735 \
    bio+ HA 0.09 \
    opls HC 0.06 \
    amber94 HC 0.0735 \
    charmm22 HA 0.09 \
    internal CG2 1.09 CB 112.26 HG21 -120.55
C: C 23 (CA s O d +1 s) \
    amber C 0.6163 improper CA +1 C O \
    bio+ C 0.51 \
    opls C 0.5 \
    amber94 C 0.6163 improper CA +1 C O \
    charmm22 C 0.51 \
    internal CA 1.5106 N 110.99 H1 180
O: O (C d) \
    amber O -0.5722 \
    bio+ O -0.51 \
    opls O -0.5 \
    amber94 O -0.5722 \
    charmm22 O -0.51 \
    internal C 1.2366 CA 121.97 +1 179.91

[DA]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6318 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6318 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4422 \
    bio+ HN5 0.43 \
    amber94 HO 0.4422 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT -0.0069 \
    bio+ CN8B 0.05 \
    amber94 CT -0.0069 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -119.76
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -120.52
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1629 \
    bio+ CN7 0.16 \
    amber94 CT 0.1629 \
    charmm22 CN7 0.16 \
    internal C5' 1.511 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1176 \
    bio+ HN7 0.09 \
    amber94 H1 0.1176 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 121.6
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.0713 \
    bio+ CN7 0.01 \
    amber94 CT 0.0713 \
    charmm22 CN7 0.01 \
    internal C4' 1.528 C5' 114.7 O5' -172.76
H3' H3*: H (C3' s) \
    amber H1 0.0985 \
    bio+ HN7 0.09 \
    amber94 H1 0.0985 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -122.93
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5232 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5232 \
    charmm22 ON2 -0.57 \
    internal C3' 1.431 C4' 110.3 C5' 96.92
C2' C2*: C (C3' s H2' s H2'' s C1' s) \
    amber CT -0.0854 \
    bio+ CN8 -0.18 \
    amber94 CT -0.0854 \
    charmm22 CN8 -0.18 \
    internal C3' 1.518 C4' 103.2 O3' 119.3
H2' 1H2* H2'1: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 C1' -119.48
H2'' 2H2* H2'2: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 H2' -120.94
C1' C1*: C (C2' s H1' s O4' s N9 s) \
    amber CT 0.0431 \
    bio+ CN7B 0.16 \
    amber94 CT 0.0431 \
    charmm22 CN7B 0.16 \
    internal O4' 1.42 C4' 109.7 C5' 151.66
H1' H1*: H (C1' s) \
    amber H2 0.1838 \
    bio+ HN7 0.09 \
    amber94 H2 0.1838 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 115
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3691 \
    bio+ ON6 -0.5 \
    amber94 OS -0.3691 \
    charmm22 ON6 -0.5 \
    internal C4' 1.446 C5' 109.4 C3' -123.1
N9: N (C1' s C4 s C8 s) \
    amber N* -0.0268 improper C4 C8 N9 C1' \
    bio+ NN2 -0.05 \
    amber94 N* -0.0268 improper C4 C8 N9 C1' \
    charmm22 NN2 -0.05 \
    internal C1' 1.462 O4' 107.8 C2' -126.32
C4: C (N9 s C5 d N3 s) \
    amber CB 0.38 \
    bio+ CN5 0.43 \
    amber94 CB 0.38 \
    charmm22 CN5 0.43 \
    internal N9 1.374 C1' 126.3 C8 180
C5: C (C4 d N7 s C6 s) \
    amber CB 0.0725 \
    bio+ CN5 0.28 \
    amber94 CB 0.0725 \
    charmm22 CN5 0.28 \
    internal C4 1.383 N9 105.8 N3 180
N7: N (C5 s C8 d) \
    amber NB -0.6175 \
    bio+ NN4 -0.71 \
    amber94 NB -0.6175 \
    charmm22 NN4 -0.71 \
    internal C8 1.311 N9 113.8 C1' 180
C8: C (N9 s N7 d H8 s) \
    amber CK 0.1607 improper N9 N7 C8 H8 \
    bio+ CN4 0.34 \
    amber94 CK 0.1607 improper N9 N7 C8 H8 \
    charmm22 CN4 0.34 \
    internal N9 1.373 C1' 127.7 O4' 22.65
H8: H (C8 s) \
    amber H5 0.1877 \
    bio+ HN3 0.12 \
    amber94 H5 0.1877 \
    charmm22 HN3 0.12 \
    internal C8 1.08 N9 126 N7 180
N3: N (C4 s C2 d) \
    amber NC -0.7417 \
    bio+ NN3A -0.75 \
    amber94 NC -0.7417 \
    charmm22 NN3A -0.75 \
    internal C4 1.344 N9 127.4 C1' 0
C2: C (N3 d H2 s N1 s) \
    amber CQ 0.5716 improper N1 N3 C2 H2 \
    bio+ CN4 0.5 \
    amber94 CQ 0.5716 improper N1 N3 C2 H2 \
    charmm22 CN4 0.5 \
    internal N3 1.331 C4 110.6 N9 180
H2: H (C2 s) \
    amber H5 0.0598 \
    bio+ HN3 0.13 \
    amber94 H5 0.0598 \
    charmm22 HN3 0.13 \
    internal C2 1.08 N3 120 N1 180
N1: N (C2 s C6 d) \
    amber NC -0.7624 \
    bio+ NN3A -0.74 \
    amber94 NC -0.7624 \
    charmm22 NN3A -0.74 \
    internal C2 1.339 N3 129.3 C4 0
C6: C (C5 s N1 d N6 s) \
    amber CA 0.6897 improper C5 N6 C6 N1 \
    bio+ CN2 0.46 \
    amber94 CA 0.6897 improper C5 N6 C6 N1 \
    charmm22 CN2 0.46 \
    internal C5 1.406 C4 117 N7 180
N6: N (C6 s H62 s H61 s) \
    amber N2 -0.9123 improper C6 H61 N6 H62 \
    bio+ NN1 -0.77 \
    amber94 N2 -0.9123 improper C6 H61 N6 H62 \
    charmm22 NN1 -0.77 \
    internal C6 1.335 C5 123.7 N1 180
H62: H (N6 s) \
    amber H 0.4167 \
    bio+ HN1 0.38 \
    amber94 H 0.4167 \
    charmm22 HN1 0.38 \
    internal N6 1.01 C6 120 C5 180
H61: H (N6 s) \
    amber H 0.4167 \
    bio+ HN1 0.38 \
    amber94 H 0.4167 \
    charmm22 HN1 0.38 \
    internal N6 1.01 C6 120 H62 180

[DC]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6318 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6318 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4422 \
    bio+ HN5 0.43 \
    amber94 HO 0.4422 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT -0.0069 \
    bio+ CN8B 0.05 \
    amber94 CT -0.0069 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -118.54
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -122.83
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1629 \
    bio+ CN7 0.16 \
    amber94 CT 0.1629 \
    charmm22 CN7 0.16 \
    internal C5' 1.511 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1176 \
    bio+ HN7 0.09 \
    amber94 H1 0.1176 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 120.84
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.0713 \
    bio+ CN7 0.01 \
    amber94 CT 0.0713 \
    charmm22 CN7 0.01 \
    internal C4' 1.528 C5' 114.7 O5' -170.13
H3' H3*: H (C3' s) \
    amber H1 0.0985 \
    bio+ HN7 0.09 \
    amber94 H1 0.0985 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -122.8
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5232 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5232 \
    charmm22 ON2 -0.57 \
    internal C3' 1.431 C4' 110.3 C5' 102.38
C2' C2*: C (C3' s H2' s H2'' s C1' s) \
    amber CT -0.0854 \
    bio+ CN8 -0.18 \
    amber94 CT -0.0854 \
    charmm22 CN8 -0.18 \
    internal C3' 1.518 C4' 103.2 O3' 116.7
H2' 1H2* H2'1: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 C1' -119.32
H2'' 2H2* H2'2: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 H2' -121.38
C1' C1*: C (C2' s H1' s O4' s N1 s) \
    amber CT -0.0116 \
    bio+ CN7B 0.16 \
    amber94 CT -0.0116 \
    charmm22 CN7B 0.16 \
    internal O4' 1.42 C4' 109.7 C5' 155.07
H1' H1*: H (C1' s) \
    amber H2 0.1963 \
    bio+ HN7 0.09 \
    amber94 H2 0.1963 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 112.61
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3691 \
    bio+ ON6 -0.5 \
    amber94 OS -0.3691 \
    charmm22 ON6 -0.5 \
    internal C4' 1.446 C5' 109.4 C3' -125.17
N1: N (C1' s C6 s C2 s) \
    amber N* -0.0339 improper C1' N1 C6 C2 \
    bio+ NN2 -0.13 \
    amber94 N* -0.0339 improper C1' N1 C6 C2 \
    charmm22 NN2 -0.13 \
    internal C1' 1.47 O4' 107.8 C2' -131.26
C6: C (N1 s H6 s C5 d) \
    amber CM -0.0183 improper N1 C5 C6 H6 \
    bio+ CN3 0.05 \
    amber94 CM -0.0183 improper N1 C5 C6 H6 \
    charmm22 CN3 0.05 \
    internal N1 1.367 C1' 120.8 C2 180
H6: H (C6 s) \
    amber H4 0.2293 \
    bio+ HN3 0.17 \
    amber94 H4 0.2293 \
    charmm22 HN3 0.17 \
    internal C6 1.08 N1 120 C5 180
C5: C (C6 d H5 s C4 s) \
    amber CM -0.5222 improper C6 C4 C5 H5 \
    bio+ CN3 -0.13 \
    amber94 CM -0.5222 improper C6 C4 C5 H5 \
    charmm22 CN3 -0.13 \
    internal C6 1.339 N1 121 C1' 180
H5: H (C5 s) \
    amber HA 0.1863 \
    bio+ HN3 0.07 \
    amber94 HA 0.1863 \
    charmm22 HN3 0.07 \
    internal C5 1.08 C6 120 C4 180
C4: C (C5 s N4 s N3 d) \
    amber CA 0.8439 improper C5 N4 C4 N3 \
    bio+ CN2 0.65 \
    amber94 CA 0.8439 improper C5 N4 C4 N3 \
    charmm22 CN2 0.65 \
    internal N3 1.335 C2 119.9 N1 0
N4: N (C4 s H42 s H41 s) \
    amber N2 -0.9773 improper C4 H41 N4 H42 \
    bio+ NN1 -0.75 \
    amber94 N2 -0.9773 improper C4 H41 N4 H42 \
    charmm22 NN1 -0.75 \
    internal C4 1.335 N3 118 C5 180
H42: H (N4 s) \
    amber H 0.4314 \
    bio+ HN1 0.33 \
    amber94 H 0.4314 \
    charmm22 HN1 0.33 \
    internal N4 1.01 C4 120 N3 180
H41: H (N4 s) \
    amber H 0.4314 \
    bio+ HN1 0.37 \
    amber94 H 0.4314 \
    charmm22 HN1 0.37 \
    internal N4 1.01 C4 120 H42 180
N3: N (C4 d C2 s) \
    amber NC -0.7748 \
    bio+ NN3 -0.66 \
    amber94 NC -0.7748 \
    charmm22 NN3 -0.66 \
    internal C2 1.353 N1 119.2 C1' 180
C2: C (N1 s N3 s O2 d) \
    amber C 0.7959 improper N1 N3 C2 O2 \
    bio+ CN1 0.52 \
    amber94 C 0.7959 improper N1 N3 C2 O2 \
    charmm22 CN1 0.52 \
    internal N1 1.397 C1' 118.8 O4' 46.84
O2: O (C2 d) \
    amber O -0.6548 \
    bio+ ON1C -0.49 \
    amber94 O -0.6548 \
    charmm22 ON1C -0.49 \
    internal C2 1.24 N1 118.9 N3 180

[DG]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6318 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6318 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4422 \
    bio+ HN5 0.43 \
    amber94 HO 0.4422 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT -0.0069 \
    bio+ CN8B 0.05 \
    amber94 CT -0.0069 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -119.11
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -121.81
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1629 \
    bio+ CN7 0.16 \
    amber94 CT 0.1629 \
    charmm22 CN7 0.16 \
    internal C5' 1.511 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1176 \
    bio+ HN7 0.09 \
    amber94 H1 0.1176 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 123.27
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.0713 \
    bio+ CN7 0.01 \
    amber94 CT 0.0713 \
    charmm22 CN7 0.01 \
    internal C4' 1.528 C5' 114.7 O5' -172.76
H3' H3*: H (C3' s) \
    amber H1 0.0985 \
    bio+ HN7 0.09 \
    amber94 H1 0.0985 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -122.01
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5232 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5232 \
    charmm22 ON2 -0.57 \
    internal C3' 1.431 C4' 110.3 C5' 99.95
C2' C2*: C (C3' s H2' s H2'' s C1' s) \
    amber CT -0.0854 \
    bio+ CN8 -0.18 \
    amber94 CT -0.0854 \
    charmm22 CN8 -0.18 \
    internal C3' 1.518 C4' 103.2 O3' 119.76
H2' 1H2* H2'1: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 C1' -119.6
H2'' 2H2* H2'2: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 H2' -120.83
C1' C1*: C (C2' s H1' s O4' s N9 s) \
    amber CT 0.0358 \
    bio+ CN7B 0.16 \
    amber94 CT 0.0358 \
    charmm22 CN7B 0.16 \
    internal O4' 1.42 C4' 109.7 C5' 150.72
H1' H1*: H (C1' s) \
    amber H2 0.1746 \
    bio+ HN7 0.09 \
    amber94 H2 0.1746 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 113.3
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3691 \
    bio+ ON6 -0.5 \
    amber94 OS -0.3691 \
    charmm22 ON6 -0.5 \
    internal C4' 1.446 C5' 109.4 C3' -121.18
N9: N (C1' s C4 s C8 s) \
    amber N* 0.0577 improper C4 C8 N9 C1' \
    bio+ NN2B -0.02 \
    amber94 N* 0.0577 improper C4 C8 N9 C1' \
    charmm22 NN2B -0.02 \
    internal C1' 1.459 O4' 107.8 C2' -128.65
C4: C (N9 s C5 d N3 s) \
    amber CB 0.1814 \
    bio+ CN5 0.26 \
    amber94 CB 0.1814 \
    charmm22 CN5 0.26 \
    internal N9 1.375 C1' 126.5 C8 180
C5: C (C4 d N7 s C6 s) \
    amber CB 0.1991 \
    bio+ CN5G 0 \
    amber94 CB 0.1991 \
    charmm22 CN5G 0 \
    internal C4 1.379 N9 105.4 C1' 180
N7: N (C5 s C8 d) \
    amber NB -0.5725 \
    bio+ NN4 -0.6 \
    amber94 NB -0.5725 \
    charmm22 NN4 -0.6 \
    internal C8 1.305 N9 113.1 C1' 180
C8: C (N9 s N7 d H8 s) \
    amber CK 0.0736 improper N9 N7 C8 H8 \
    bio+ CN4 0.25 \
    amber94 CK 0.0736 improper N9 N7 C8 H8 \
    charmm22 CN4 0.25 \
    internal N9 1.374 C1' 127 O4' 19.64
H8: H (C8 s) \
    amber H5 0.1997 \
    bio+ HN3 0.16 \
    amber94 H5 0.1997 \
    charmm22 HN3 0.16 \
    internal C8 1.08 N9 126 N7 180
N3: N (C4 s C2 d) \
    amber NC -0.6636 \
    bio+ NN3G -0.74 \
    amber94 NC -0.6636 \
    charmm22 NN3G -0.74 \
    internal C4 1.35 N9 126 C5 180
C2: C (N3 d N2 s N1 s) \
    amber CA 0.7432 improper N2 N1 C2 N3 \
    bio+ CN2 0.75 \
    amber94 CA 0.7432 improper N2 N1 C2 N3 \
    charmm22 CN2 0.75 \
    internal N3 1.323 C4 111.9 N9 180
N2: N (C2 s H22 s H21 s) \
    amber N2 -0.923 improper C2 H21 N2 H22 \
    bio+ NN1 -0.68 \
    amber94 N2 -0.923 improper C2 H21 N2 H22 \
    charmm22 NN1 -0.68 \
    internal C2 1.341 N3 119.9 N1 180
H22: H (N2 s) \
    amber H 0.4235 \
    bio+ HN1 0.35 \
    amber94 H 0.4235 \
    charmm22 HN1 0.35 \
    internal N2 1.01 C2 120 N3 0
H21: H (N2 s) \
    amber H 0.4235 \
    bio+ HN1 0.32 \
    amber94 H 0.4235 \
    charmm22 HN1 0.32 \
    internal N2 1.01 C2 120 H22 180
N1: N (C2 s H1 s C6 s) \
    amber NA -0.5053 improper C6 C2 N1 H1 \
    bio+ NN2G -0.34 \
    amber94 NA -0.5053 improper C6 C2 N1 H1 \
    charmm22 NN2G -0.34 \
    internal C6 1.391 C5 111.5 O6 180
H1: H (N1 s) \
    amber H 0.352 \
    bio+ HN2 0.26 \
    amber94 H 0.352 \
    charmm22 HN2 0.26 \
    internal N1 1.01 C6 120 C2 180
C6: C (C5 s N1 s O6 d) \
    amber C 0.4918 improper C5 N1 C6 O6 \
    bio+ CN1 0.54 \
    amber94 C 0.4918 improper C5 N1 C6 O6 \
    charmm22 CN1 0.54 \
    internal C5 1.419 C4 118.8 N7 180
O6: O (C6 d) \
    amber O -0.5699 \
    bio+ ON1 -0.51 \
    amber94 O -0.5699 \
    charmm22 ON1 -0.51 \
    internal C6 1.237 C5 128.6 C4 180

[DT]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6318 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6318 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4422 \
    bio+ HN5 0.43 \
    amber94 HO 0.4422 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT -0.0069 \
    bio+ CN8B 0.05 \
    amber94 CT -0.0069 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -121.17
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0754 \
    bio+ HN8 0.09 \
    amber94 H1 0.0754 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -117.74
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1629 \
    bio+ CN7 0.16 \
    amber94 CT 0.1629 \
    charmm22 CN7 0.16 \
    internal C5' 1.511 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1176 \
    bio+ HN7 0.09 \
    amber94 H1 0.1176 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 123.71
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.0713 \
    bio+ CN7 0.01 \
    amber94 CT 0.0713 \
    charmm22 CN7 0.01 \
    internal C4' 1.528 C5' 114.7 O5' 172.18
H3' H3*: H (C3' s) \
    amber H1 0.0985 \
    bio+ HN7 0.09 \
    amber94 H1 0.0985 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -123.42
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5232 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5232 \
    charmm22 ON2 -0.57 \
    internal C3' 1.431 C4' 110.3 C5' 148.62
C2' C2*: C (C3' s H2' s H2'' s C1' s) \
    amber CT -0.0854 \
    bio+ CN8 -0.18 \
    amber94 CT -0.0854 \
    charmm22 CN8 -0.18 \
    internal C3' 1.518 C4' 103.2 O3' 114.35
H2' 1H2* H2'1: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 C1' -118.77
H2'' 2H2* H2'2: H (C2' s) \
    amber HC 0.0718 \
    bio+ HN8 0.09 \
    amber94 HC 0.0718 \
    charmm22 HN8 0.09 \
    internal C2' 1.09 C3' 109.47 H2' -122.5
C1' C1*: C (C2' s H1' s O4' s N1 s) \
    amber CT 0.068 \
    bio+ CN7B 0.16 \
    amber94 CT 0.068 \
    charmm22 CN7B 0.16 \
    internal O4' 1.42 C4' 109.7 C5' 113.61
H1' H1*: H (C1' s) \
    amber H2 0.1804 \
    bio+ HN7 0.09 \
    amber94 H2 0.1804 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 115.36
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3691 \
    bio+ ON6 -0.5 \
    amber94 OS -0.3691 \
    charmm22 ON6 -0.5 \
    internal C4' 1.446 C5' 109.4 C3' -119.08
N1: N (C1' s C6 s C2 s) \
    amber N* -0.0239 improper C2 C6 N1 C1' \
    bio+ NN2B -0.34 \
    amber94 N* -0.0239 improper C2 C6 N1 C1' \
    charmm22 NN2B -0.34 \
    internal C1' 1.473 O4' 107.8 C2' -125.71
C6: C (N1 s H6 s C5 d) \
    amber CM -0.2209 improper N1 C5 C6 H6 \
    bio+ CN3 0.17 \
    amber94 CM -0.2209 improper N1 C5 C6 H6 \
    charmm22 CN3 0.17 \
    internal N1 1.378 C1' 120.4 C2 180
H6: H (C6 s) \
    amber H4 0.2607 \
    bio+ HN3 0.17 \
    amber94 H4 0.2607 \
    charmm22 HN3 0.17 \
    internal C6 1.08 N1 120 C5 180
C5: C (C6 d C7 s C4 s) \
    amber CM 0.0025 improper C4 C6 C5 C7 \
    bio+ CN3T -0.15 \
    amber94 CM 0.0025 improper C4 C6 C5 C7 \
    charmm22 CN3T -0.15 \
    internal C6 1.339 N1 123.7 C1' 180
C7 C5M: C (C5 s H73 s H72 s H71 s) \
    amber CT -0.2269 \
    bio+ CN9 -0.11 \
    amber94 CT -0.2269 \
    charmm22 CN9 -0.11 \
    internal C5 1.496 C6 122.9 C4 180
H73: H (C7 s) \
    amber HC 0.077 \
    bio+ HN9 0.07 \
    amber94 HC 0.077 \
    charmm22 HN9 0.07 \
    internal C7 1.09 C5 109.47 C6 -64.92
H72: H (C7 s) \
    amber HC 0.077 \
    bio+ HN9 0.07 \
    amber94 HC 0.077 \
    charmm22 HN9 0.07 \
    internal C7 1.09 C5 109.47 H73 119.95
H71: H (C7 s) \
    amber HC 0.077 \
    bio+ HN9 0.07 \
    amber94 HC 0.077 \
    charmm22 HN9 0.07 \
    internal C7 1.09 C5 109.47 H73 -120.05
C4: C (C5 s N3 s O4 d) \
    amber C 0.5194 improper C5 N3 C4 O4 \
    bio+ CN1 0.5 \
    amber94 C 0.5194 improper C5 N3 C4 O4 \
    charmm22 CN1 0.5 \
    internal N3 1.382 C2 127.2 N1 0
N3: N (C4 s H3 s C2 s) \
    amber NA -0.434 improper C4 C2 N3 H3 \
    bio+ NN2U -0.46 \
    amber94 NA -0.434 improper C4 C2 N3 H3 \
    charmm22 NN2U -0.46 \
    internal C2 1.373 N1 114.6 O2 180
H3: H (N3 s) \
    amber H 0.342 \
    bio+ HN2 0.36 \
    amber94 H 0.342 \
    charmm22 HN2 0.36 \
    internal N3 1.01 C2 120 C4 180
C2: C (N1 s N3 s O2 d) \
    amber C 0.5677 improper N1 N3 C2 O2 \
    bio+ CN1T 0.51 \
    amber94 C 0.5677 improper N1 N3 C2 O2 \
    charmm22 CN1T 0.51 \
    internal N1 1.376 C1' 118.2 O4' -139.57
O2: O (C2 d) \
    amber O -0.5881 \
    bio+ ON1 -0.41 \
    amber94 O -0.5881 \
    charmm22 ON1 -0.41 \
    internal C2 1.22 N1 123.1 C1' 0
O4: O (C4 d) \
    amber O -0.5563 \
    bio+ ON1 -0.45 \
    amber94 O -0.5563 \
    charmm22 ON1 -0.45 \
    internal C4 1.228 N3 119.9 C5 180

[RA]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6223 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6223 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4295 \
    bio+ HN5 0.43 \
    amber94 HO 0.4295 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT 0.0558 \
    bio+ CN8B 0.05 \
    amber94 CT 0.0558 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -120.06
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -119.85
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1065 \
    bio+ CN7 0.16 \
    amber94 CT 0.1065 \
    charmm22 CN7 0.16 \
    internal C5' 1.51 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1174 \
    bio+ HN7 0.09 \
    amber94 H1 0.1174 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 122.3
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.2022 \
    bio+ CN7 0.01 \
    amber94 CT 0.2022 \
    charmm22 CN7 0.01 \
    internal C4' 1.528 C5' 115.5 O5' -177.33
H3' H3*: H (C3' s) \
    amber H1 0.0615 \
    bio+ HN7 0.09 \
    amber94 H1 0.0615 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -122.37
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5246 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5246 \
    charmm22 ON2 -0.57 \
    internal C3' 1.423 C4' 110.6 C5' 101.94
C2' C2*: C (C3' s H2' s O2' s C1' s) \
    amber CT 0.067 \
    bio+ CN7B 0.14 \
    amber94 CT 0.067 \
    charmm22 CN7B 0.14 \
    internal C3' 1.525 C4' 102.7 O3' 119.28
H2' H2*: H (C2' s) \
    amber H1 0.0972 \
    bio+ HN7 0.09 \
    amber94 H1 0.0972 \
    charmm22 HN7 0.09 \
    internal C2' 1.09 C3' 108.34 O2' -122.02
O2' O2*: O (C2' s HO2' s) \
    amber OH -0.6139 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6139 \
    charmm22 ON5 -0.66 \
    internal C2' 1.413 C3' 113.3 C1' -119.97
HO2' HO2* HO'2 2HO*: H (O2' s) \
    amber HO 0.4186 \
    bio+ HN5 0.43 \
    amber94 HO 0.4186 \
    charmm22 HN5 0.43 \
    internal O2' 0.96 C2' 109.47 C3' 175.03
C1' C1*: C (C2' s H1' s O4' s N9 s) \
    amber CT 0.0394 \
    bio+ CN7B 0.16 \
    amber94 CT 0.0394 \
    charmm22 CN7B 0.16 \
    internal O4' 1.414 C4' 109.6 C5' 156.88
H1' H1*: H (C1' s) \
    amber H2 0.2007 \
    bio+ HN7 0.09 \
    amber94 H2 0.2007 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 114.14
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3548 \
    bio+ ON6B -0.5 \
    amber94 OS -0.3548 \
    charmm22 ON6B -0.5 \
    internal C4' 1.453 C5' 109.2 C3' -122.64
N9: N (C1' s C4 s C8 s) \
    amber N* -0.0251 improper C4 C8 N9 C1' \
    bio+ NN2 -0.05 \
    amber94 N* -0.0251 improper C4 C8 N9 C1' \
    charmm22 NN2 -0.05 \
    internal C1' 1.462 O4' 108.2 C2' -128.01
C4: C (N9 s C5 d N3 s) \
    amber CB 0.3053 \
    bio+ CN5 0.43 \
    amber94 CB 0.3053 \
    charmm22 CN5 0.43 \
    internal N9 1.374 C1' 126.3 C8 180
C5: C (C4 d N7 s C6 s) \
    amber CB 0.0515 \
    bio+ CN5 0.28 \
    amber94 CB 0.0515 \
    charmm22 CN5 0.28 \
    internal C4 1.383 N9 105.8 N3 180
N7: N (C5 s C8 d) \
    amber NB -0.6073 \
    bio+ NN4 -0.71 \
    amber94 NB -0.6073 \
    charmm22 NN4 -0.71 \
    internal C8 1.311 N9 113.8 C1' 180
C8: C (N9 s N7 d H8 s) \
    amber CK 0.2006 improper N9 N7 C8 H8 \
    bio+ CN4 0.34 \
    amber94 CK 0.2006 improper N9 N7 C8 H8 \
    charmm22 CN4 0.34 \
    internal N9 1.373 C1' 127.7 O4' 18.19
H8: H (C8 s) \
    amber H5 0.1553 \
    bio+ HN3 0.12 \
    amber94 H5 0.1553 \
    charmm22 HN3 0.12 \
    internal C8 1.08 N9 126 N7 180
N3: N (C4 s C2 d) \
    amber NC -0.6997 \
    bio+ NN3A -0.75 \
    amber94 NC -0.6997 \
    charmm22 NN3A -0.75 \
    internal C4 1.344 N9 127.4 C1' 0
C2: C (N3 d H2 s N1 s) \
    amber CQ 0.5875 improper N1 N3 C2 H2 \
    bio+ CN4 0.5 \
    amber94 CQ 0.5875 improper N1 N3 C2 H2 \
    charmm22 CN4 0.5 \
    internal N3 1.331 C4 110.6 N9 180
H2: H (C2 s) \
    amber H5 0.0473 \
    bio+ HN3 0.13 \
    amber94 H5 0.0473 \
    charmm22 HN3 0.13 \
    internal C2 1.08 N3 120 N1 180
N1: N (C2 s C6 d) \
    amber NC -0.7615 \
    bio+ NN3A -0.74 \
    amber94 NC -0.7615 \
    charmm22 NN3A -0.74 \
    internal C2 1.339 N3 129.3 C4 0
C6: C (C5 s N1 d N6 s) \
    amber CA 0.7009 improper C5 N6 C6 N1 \
    bio+ CN2 0.46 \
    amber94 CA 0.7009 improper C5 N6 C6 N1 \
    charmm22 CN2 0.46 \
    internal C5 1.406 C4 117 N7 180
N6: N (C6 s H62 s H61 s) \
    amber N2 -0.9019 improper C6 H61 N6 H62 \
    bio+ NN1 -0.77 \
    amber94 N2 -0.9019 improper C6 H61 N6 H62 \
    charmm22 NN1 -0.77 \
    internal C6 1.335 C5 123.7 N1 180
H62: H (N6 s) \
    amber H 0.4115 \
    bio+ HN1 0.38 \
    amber94 H 0.4115 \
    charmm22 HN1 0.38 \
    internal N6 1.01 C6 120 C5 180
H61: H (N6 s) \
    amber H 0.4115 \
    bio+ HN1 0.38 \
    amber94 H 0.4115 \
    charmm22 HN1 0.38 \
    internal N6 1.01 C6 120 H62 180

[RC]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6223 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6223 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4295 \
    bio+ HN5 0.43 \
    amber94 HO 0.4295 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT 0.0558 \
    bio+ CN8B 0.05 \
    amber94 CT 0.0558 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -120.04
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -119.88
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1065 \
    bio+ CN7 0.16 \
    amber94 CT 0.1065 \
    charmm22 CN7 0.16 \
    internal C5' 1.51 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1174 \
    bio+ HN7 0.09 \
    amber94 H1 0.1174 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 123.3
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.2022 \
    bio+ CN7 0.01 \
    amber94 CT 0.2022 \
    charmm22 CN7 0.01 \
    internal C4' 1.524 C5' 115.5 O5' -175.41
H3' H3*: H (C3' s) \
    amber H1 0.0615 \
    bio+ HN7 0.09 \
    amber94 H1 0.0615 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -121.96
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5246 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5246 \
    charmm22 ON2 -0.57 \
    internal C3' 1.423 C4' 110.6 C5' 99.81
C2' C2*: C (C3' s H2' s O2' s C1' s) \
    amber CT 0.067 \
    bio+ CN7B 0.14 \
    amber94 CT 0.067 \
    charmm22 CN7B 0.14 \
    internal C3' 1.525 C4' 102.7 O3' 120
H2' H2*: H (C2' s) \
    amber H1 0.0972 \
    bio+ HN7 0.09 \
    amber94 H1 0.0972 \
    charmm22 HN7 0.09 \
    internal C2' 1.09 C3' 108.34 O2' -123.93
O2' O2*: O (C2' s HO2' s) \
    amber OH -0.6139 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6139 \
    charmm22 ON5 -0.66 \
    internal C2' 1.413 C3' 113.3 C1' -116.77
HO2' HO2* HO'2 2HO*: H (O2' s) \
    amber HO 0.4186 \
    bio+ HN5 0.43 \
    amber94 HO 0.4186 \
    charmm22 HN5 0.43 \
    internal O2' 0.96 C2' 109.47 C3' 174.98
C1' C1*: C (C2' s H1' s O4' s N1 s) \
    amber CT 0.0066 \
    bio+ CN7B 0.16 \
    amber94 CT 0.0066 \
    charmm22 CN7B 0.16 \
    internal O4' 1.414 C4' 109.6 C5' 159.44
H1' H1*: H (C1' s) \
    amber H2 0.2029 \
    bio+ HN7 0.09 \
    amber94 H2 0.2029 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 112.06
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3548 \
    bio+ ON6B -0.5 \
    amber94 OS -0.3548 \
    charmm22 ON6B -0.5 \
    internal C4' 1.453 C5' 109.2 C3' -121.15
N1: N (C1' s C6 s C2 s) \
    amber N* -0.0484 improper C2 C6 N1 C1' \
    bio+ NN2 -0.13 \
    amber94 N* -0.0484 improper C2 C6 N1 C1' \
    charmm22 NN2 -0.13 \
    internal C1' 1.47 O4' 108.2 C2' -133.18
C6: C (N1 s H6 s C5 d) \
    amber CM 0.0053 improper N1 C5 C6 H6 \
    bio+ CN3 0.05 \
    amber94 CM 0.0053 improper N1 C5 C6 H6 \
    charmm22 CN3 0.05 \
    internal N1 1.367 C1' 120.8 C2 180
H6: H (C6 s) \
    amber H4 0.1958 \
    bio+ HN3 0.17 \
    amber94 H4 0.1958 \
    charmm22 HN3 0.17 \
    internal C6 1.08 N1 120 C5 180
C5: C (C6 d H5 s C4 s) \
    amber CM -0.5215 improper C6 C4 C5 H5 \
    bio+ CN3 -0.13 \
    amber94 CM -0.5215 improper C6 C4 C5 H5 \
    charmm22 CN3 -0.13 \
    internal C6 1.339 N1 121 C1' 180
H5: H (C5 s) \
    amber HA 0.1928 \
    bio+ HN3 0.07 \
    amber94 HA 0.1928 \
    charmm22 HN3 0.07 \
    internal C5 1.08 C6 120 C4 180
C4: C (C5 s N4 s N3 d) \
    amber CA 0.8185 improper C5 N4 C4 N3 \
    bio+ CN2 0.65 \
    amber94 CA 0.8185 improper C5 N4 C4 N3 \
    charmm22 CN2 0.65 \
    internal N3 1.335 C2 119.9 N1 0
N4: N (C4 s H42 s H41 s) \
    amber N2 -0.953 improper C4 H41 N4 H42 \
    bio+ NN1 -0.75 \
    amber94 N2 -0.953 improper C4 H41 N4 H42 \
    charmm22 NN1 -0.75 \
    internal C4 1.335 N3 118 C5 180
H42: H (N4 s) \
    amber H 0.4234 \
    bio+ HN1 0.33 \
    amber94 H 0.4234 \
    charmm22 HN1 0.33 \
    internal N4 1.01 C4 120 N3 180
H41: H (N4 s) \
    amber H 0.4234 \
    bio+ HN1 0.37 \
    amber94 H 0.4234 \
    charmm22 HN1 0.37 \
    internal N4 1.01 C4 120 H42 180
N3: N (C4 d C2 s) \
    amber NC -0.7584 \
    bio+ NN3 -0.66 \
    amber94 NC -0.7584 \
    charmm22 NN3 -0.66 \
    internal C2 1.353 N1 119.2 C1' 180
C2: C (N1 s N3 s O2 d) \
    amber C 0.7538 improper N1 N3 C2 O2 \
    bio+ CN1 0.52 \
    amber94 C 0.7538 improper N1 N3 C2 O2 \
    charmm22 CN1 0.52 \
    internal N1 1.397 C1' 118.8 O4' 47.14
O2: O (C2 d) \
    amber O -0.6252 \
    bio+ ON1C -0.49 \
    amber94 O -0.6252 \
    charmm22 ON1C -0.49 \
    internal C2 1.24 N1 118.9 N3 180

[RG]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6223 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6223 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4295 \
    bio+ HN5 0.43 \
    amber94 HO 0.4295 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT 0.0558 \
    bio+ CN8B 0.05 \
    amber94 CT 0.0558 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -119.85
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -120.32
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1065 \
    bio+ CN7 0.16 \
    amber94 CT 0.1065 \
    charmm22 CN7 0.16 \
    internal C5' 1.51 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1174 \
    bio+ HN7 0.09 \
    amber94 H1 0.1174 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 122.83
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.2022 \
    bio+ CN7 0.01 \
    amber94 CT 0.2022 \
    charmm22 CN7 0.01 \
    internal C4' 1.524 C5' 115.5 O5' -177.06
H3' H3*: H (C3' s) \
    amber H1 0.0615 \
    bio+ HN7 0.09 \
    amber94 H1 0.0615 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -122.11
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5246 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5246 \
    charmm22 ON2 -0.57 \
    internal C3' 1.423 C4' 110.6 C5' 101.56
C2' C2*: C (C3' s H2' s O2' s C1' s) \
    amber CT 0.067 \
    bio+ CN7B 0.14 \
    amber94 CT 0.067 \
    charmm22 CN7B 0.14 \
    internal C3' 1.525 C4' 102.7 O3' 119.83
H2' H2*: H (C2' s) \
    amber H1 0.0972 \
    bio+ HN7 0.09 \
    amber94 H1 0.0972 \
    charmm22 HN7 0.09 \
    internal C2' 1.09 C3' 108.34 O2' -122.17
O2' O2*: O (C2' s HO2' s) \
    amber OH -0.6139 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6139 \
    charmm22 ON5 -0.66 \
    internal C2' 1.413 C3' 113.3 C1' -119.94
HO2' HO2* HO'2 2HO*: H (O2' s) \
    amber HO 0.4186 \
    bio+ HN5 0.43 \
    amber94 HO 0.4186 \
    charmm22 HN5 0.43 \
    internal O2' 0.96 C2' 109.47 C3' 175.01
C1' C1*: C (C2' s H1' s O4' s N9 s) \
    amber CT 0.0191 \
    bio+ CN7B 0.16 \
    amber94 CT 0.0191 \
    charmm22 CN7B 0.16 \
    internal O4' 1.414 C4' 109.6 C5' 157.18
H1' H1*: H (C1' s) \
    amber H2 0.2006 \
    bio+ HN7 0.09 \
    amber94 H2 0.2006 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 112.94
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3548 \
    bio+ ON6B -0.5 \
    amber94 OS -0.3548 \
    charmm22 ON6B -0.5 \
    internal C4' 1.453 C5' 109.2 C3' -122.05
N9: N (C1' s C4 s C8 s) \
    amber N* 0.0492 improper C4 C8 N9 C1' \
    bio+ NN2B -0.02 \
    amber94 N* 0.0492 improper C4 C8 N9 C1' \
    charmm22 NN2B -0.02 \
    internal C1' 1.459 O4' 108.2 C2' -129.96
C4: C (N9 s C5 d N3 s) \
    amber CB 0.1222 \
    bio+ CN5 0.26 \
    amber94 CB 0.1222 \
    charmm22 CN5 0.26 \
    internal N9 1.375 C1' 126.5 C8 180
C5: C (C4 d N7 s C6 s) \
    amber CB 0.1744 \
    bio+ CN5G 0 \
    amber94 CB 0.1744 \
    charmm22 CN5G 0 \
    internal C4 1.379 N9 105.4 C1' 180
N7: N (C5 s C8 d) \
    amber NB -0.5709 \
    bio+ NN4 -0.6 \
    amber94 NB -0.5709 \
    charmm22 NN4 -0.6 \
    internal C8 1.305 N9 113.1 C1' 180
C8: C (N9 s N7 d H8 s) \
    amber CK 0.1374 improper N9 N7 C8 H8 \
    bio+ CN4 0.25 \
    amber94 CK 0.1374 improper N9 N7 C8 H8 \
    charmm22 CN4 0.25 \
    internal N9 1.374 C1' 127 O4' 17.25
H8: H (C8 s) \
    amber H5 0.164 \
    bio+ HN3 0.16 \
    amber94 H5 0.164 \
    charmm22 HN3 0.16 \
    internal C8 1.08 N9 126 N7 180
N3: N (C4 s C2 d) \
    amber NC -0.6323 \
    bio+ NN3G -0.74 \
    amber94 NC -0.6323 \
    charmm22 NN3G -0.74 \
    internal C4 1.35 N9 126 C5 180
C2: C (N3 d N2 s N1 s) \
    amber CA 0.7657 improper N2 N1 C2 N3 \
    bio+ CN2 0.75 \
    amber94 CA 0.7657 improper N2 N1 C2 N3 \
    charmm22 CN2 0.75 \
    internal N3 1.323 C4 111.9 N9 180
N2: N (C2 s H22 s H21 s) \
    amber N2 -0.9672 improper C2 H21 N2 H22 \
    bio+ NN1 -0.68 \
    amber94 N2 -0.9672 improper C2 H21 N2 H22 \
    charmm22 NN1 -0.68 \
    internal C2 1.341 N3 119.9 N1 180
H22: H (N2 s) \
    amber H 0.4364 \
    bio+ HN1 0.35 \
    amber94 H 0.4364 \
    charmm22 HN1 0.35 \
    internal N2 1.01 C2 120 N3 0
H21: H (N2 s) \
    amber H 0.4364 \
    bio+ HN1 0.32 \
    amber94 H 0.4364 \
    charmm22 HN1 0.32 \
    internal N2 1.01 C2 120 H22 180
N1: N (C2 s H1 s C6 s) \
    amber NA -0.4787 improper C6 C2 N1 H1 \
    bio+ NN2G -0.34 \
    amber94 NA -0.4787 improper C6 C2 N1 H1 \
    charmm22 NN2G -0.34 \
    internal C6 1.391 C5 111.5 O6 180
H1: H (N1 s) \
    amber H 0.3424 \
    bio+ HN2 0.26 \
    amber94 H 0.3424 \
    charmm22 HN2 0.26 \
    internal N1 1.01 C6 120 C2 180
C6: C (C5 s N1 s O6 d) \
    amber C 0.477 improper C5 N1 C6 O6 \
    bio+ CN1 0.54 \
    amber94 C 0.477 improper C5 N1 C6 O6 \
    charmm22 CN1 0.54 \
    internal C5 1.419 C4 118.8 N7 180
O6: O (C6 d) \
    amber O -0.5597 \
    bio+ ON1 -0.51 \
    amber94 O -0.5597 \
    charmm22 ON1 -0.51 \
    internal C6 1.237 C5 128.6 C4 180

[RU]N
O5' O5*: O (C5' s HO5' s) \
    amber OH -0.6223 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6223 \
    charmm22 ON5 -0.66
HO5' HO5* H5T: H (O5' s) \
    amber HO 0.4295 \
    bio+ HN5 0.43 \
    amber94 HO 0.4295 \
    charmm22 HN5 0.43 \
    internal O5' 0.96 C5' 108.5
C5' C5*: C (O5' s H5' s H5'' s C4' s) \
    amber CT 0.0558 \
    bio+ CN8B 0.05 \
    amber94 CT 0.0558 \
    charmm22 CN8B 0.05
H5' 1H5* H5'1: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 C4' -119.66
H5'' 2H5* H5'2: H (C5' s) \
    amber H1 0.0679 \
    bio+ HN8 0.09 \
    amber94 H1 0.0679 \
    charmm22 HN8 0.09 \
    internal C5' 1.09 O5' 109.47 H5' -120.64
C4' C4*: C (C5' s H4' s C3' s O4' s) \
    amber CT 0.1065 \
    bio+ CN7 0.16 \
    amber94 CT 0.1065 \
    charmm22 CN7 0.16 \
    internal C5' 1.51 O5' 110.2 HO5' 180
H4' H4*: H (C4' s) \
    amber H1 0.1174 \
    bio+ HN7 0.09 \
    amber94 H1 0.1174 \
    charmm22 HN7 0.09 \
    internal C4' 1.09 C5' 108.34 C3' 123.25
C3' C3*: C (C4' s H3' s O3' s C2' s) \
    amber CT 0.2022 \
    bio+ CN7 0.01 \
    amber94 CT 0.2022 \
    charmm22 CN7 0.01 \
    internal C4' 1.524 C5' 115.5 O5' -174.94
H3' H3*: H (C3' s) \
    amber H1 0.0615 \
    bio+ HN7 0.09 \
    amber94 H1 0.0615 \
    charmm22 HN7 0.09 \
    internal C3' 1.09 C4' 108.34 O3' -121.67
O3' O3*: O 9 (C3' s +4 s) \
    amber OS -0.5246 \
    bio+ ON2 -0.57 \
    amber94 OS -0.5246 \
    charmm22 ON2 -0.57 \
    internal C3' 1.423 C4' 110.6 C5' 99.79
C2' C2*: C (C3' s H2' s O2' s C1' s) \
    amber CT 0.067 \
    bio+ CN7B 0.14 \
    amber94 CT 0.067 \
    charmm22 CN7B 0.14 \
    internal C3' 1.525 C4' 102.7 O3' 119.93
H2' H2*: H (C2' s) \
    amber H1 0.0972 \
    bio+ HN7 0.09 \
    amber94 H1 0.0972 \
    charmm22 HN7 0.09 \
    internal C2' 1.09 C3' 108.34 O2' -124.33
O2' O2*: O (C2' s HO2' s) \
    amber OH -0.6139 \
    bio+ ON5 -0.66 \
    amber94 OH -0.6139 \
    charmm22 ON5 -0.66 \
    internal C2' 1.413 C3' 113.3 C1' -116.09
HO2' HO2* HO'2 2HO*: H (O2' s) \
    amber HO 0.4186 \
    bio+ HN5 0.43 \
    amber94 HO 0.4186 \
    charmm22 HN5 0.43 \
    internal O2' 0.96 C2' 109.47 C3' 175.02
C1' C1*: C (C2' s H1' s O4' s N1 s) \
    amber CT 0.0674 \
    bio+ CN7B 0.16 \
    amber94 CT 0.0674 \
    charmm22 CN7B 0.16 \
    internal O4' 1.414 C4' 109.6 C5' 161.28
H1' H1*: H (C1' s) \
    amber H2 0.1824 \
    bio+ HN7 0.09 \
    amber94 H2 0.1824 \
    charmm22 HN7 0.09 \
    internal C1' 1.09 O4' 109.47 C2' 112.43
O4' O4*: O (C4' s C1' s) \
    amber OS -0.3548 \
    bio+ ON6B -0.5 \
    amber94 OS -0.3548 \
    charmm22 ON6B -0.5 \
    internal C4' 1.453 C5' 109.2 C3' -121.3
N1: N (C1' s C6 s C2 s) \
    amber N* 0.0418 improper C2 C6 N1 C1' \
    bio+ NN2B -0.34 \
    amber94 N* 0.0418 improper C2 C6 N1 C1' \
    charmm22 NN2B -0.34 \
    internal C1' 1.469 O4' 108.2 C2' -132.06
C6: C (N1 s H6 s C5 d) \
    amber CM -0.1126 improper N1 C5 C6 H6 \
    bio+ CN3 0.2 \
    amber94 CM -0.1126 improper N1 C5 C6 H6 \
    charmm22 CN3 0.2 \
    internal N1 1.375 C1' 121.2 C2 180
H6: H (C6 s) \
    amber H4 0.2188 \
    bio+ HN3 0.14 \
    amber94 H4 0.2188 \
    charmm22 HN3 0.14 \
    internal C6 1.08 N1 120 C5 180
C5: C (C6 d H5 s C4 s) \
    amber CM -0.3635 improper C6 C4 C5 H5 \
    bio+ CN3 -0.15 \
    amber94 CM -0.3635 improper C6 C4 C5 H5 \
    charmm22 CN3 -0.15 \
    internal C6 1.337 N1 122.7 C1' 180
H5: H (C5 s) \
    amber HA 0.1811 \
    bio+ HN3 0.1 \
    amber94 HA 0.1811 \
    charmm22 HN3 0.1 \
    internal C5 1.08 C6 120 C4 180
C4: C (C5 s N3 s O4 d) \
    amber C 0.5952 improper C5 N3 C4 O4 \
    bio+ CN1 0.53 \
    amber94 C 0.5952 improper C5 N3 C4 O4 \
    charmm22 CN1 0.53 \
    internal N3 1.38 C2 127.6 N1 0
N3: N (C4 s H3 s C2 s) \
    amber NA -0.3549 improper C4 C2 N3 H3 \
    bio+ NN2U -0.46 \
    amber94 NA -0.3549 improper C4 C2 N3 H3 \
    charmm22 NN2U -0.46 \
    internal C2 1.373 N1 114.9 O2 180
H3: H (N3 s) \
    amber H 0.3154 \
    bio+ HN2 0.36 \
    amber94 H 0.3154 \
    charmm22 HN2 0.36 \
    internal N3 1.01 C2 120 C4 180
C2: C (N1 s N3 s O2 d) \
    amber C 0.4687 improper N1 N3 C2 O2 \
    bio+ CN1T 0.55 \
    amber94 C 0.4687 improper N1 N3 C2 O2 \
    charmm22 CN1T 0.55 \
    internal N1 1.381 C1' 117.7 O4' 41.71
O2: O (C2 d) \
    amber O -0.5477 \
    bio+ ON1 -0.45 \
    amber94 O -0.5477 \
    charmm22 ON1 -0.45 \
    internal C2 1.219 N1 122.8 C1' 0
O4: O (C4 d) \
    amber O -0.5761 \
    bio+ ON1 -0.48 \
    amber94 O -0.5761 \
    charmm22 ON1 -0.48 \
    internal C4 1.232 N3 119.4 C5 180
