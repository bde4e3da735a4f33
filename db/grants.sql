-- The account the bootstrap page publishes to every client. It gets only what
-- the client does: read the operator's tables, read and write accounts and
-- board entries. Run with @client_user, @client_host, @client_password and
-- @db_name set.
SET @stmt = CONCAT('CREATE USER IF NOT EXISTS ', QUOTE(@client_user), '@', QUOTE(@client_host),
                   ' IDENTIFIED BY ', QUOTE(@client_password));
PREPARE s FROM @stmt; EXECUTE s; DEALLOCATE PREPARE s;
SET @who = CONCAT(QUOTE(@client_user), '@', QUOTE(@client_host));
SET @stmt = CONCAT('GRANT SELECT ON `', @db_name, '`.`Jifen` TO ', @who); PREPARE s FROM @stmt; EXECUTE s; DEALLOCATE PREPARE s;
SET @stmt = CONCAT('GRANT SELECT ON `', @db_name, '`.`zdy` TO ', @who); PREPARE s FROM @stmt; EXECUTE s; DEALLOCATE PREPARE s;
SET @stmt = CONCAT('GRANT SELECT ON `', @db_name, '`.`advert` TO ', @who); PREPARE s FROM @stmt; EXECUTE s; DEALLOCATE PREPARE s;
SET @stmt = CONCAT('GRANT SELECT, INSERT, UPDATE ON `', @db_name, '`.`user` TO ', @who); PREPARE s FROM @stmt; EXECUTE s; DEALLOCATE PREPARE s;
SET @stmt = CONCAT('GRANT SELECT, INSERT, UPDATE ON `', @db_name, '`.`fuwu` TO ', @who); PREPARE s FROM @stmt; EXECUTE s; DEALLOCATE PREPARE s;
