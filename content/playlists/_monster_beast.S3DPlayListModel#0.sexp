; The voices of one creature: idle, snarl, chase, search and attack.
(playlist
  (name _monster_beast)
  (repeat none)
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name beast_idle) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name beast_aware) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name beast_chase) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name beast_sniff) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name beast_attack) (extension m4a)))
)
