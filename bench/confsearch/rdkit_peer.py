#!/usr/bin/python3
"""The peer of the search benchmark: RDKit's ETKDG embedding and MMFF94
optimisation of COUNT conformers of an n-alkane, on one thread.

  rdkit_peer.py CARBONS COUNT SEED

prints "cpu SECONDS minima COUNT lowest ENERGY": the process's CPU time for
the embedding and optimisation alone (not the import), the conformers
optimised, and the lowest MMFF94 energy in kcal/mol.
"""
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem

carbons, count, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
mol = Chem.AddHs(Chem.MolFromSmiles("C" * carbons))
start = time.process_time()
ids = AllChem.EmbedMultipleConfs(mol, numConfs=count, randomSeed=seed, numThreads=1)
results = AllChem.MMFFOptimizeMoleculeConfs(mol, numThreads=1, maxIters=2000)
cpu = time.process_time() - start
print("cpu %.6f minima %d lowest %.6f" % (cpu, len(ids), min(e for _, e in results)))
